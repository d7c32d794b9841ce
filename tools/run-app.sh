#!/usr/bin/env bash
# Sets up, builds and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
source tools/node.sh
cmake -S . -B out -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_TESTS=OFF
cmake --build out -j "$(nproc)"
exec ./out/kestrova-desktop-syncer
