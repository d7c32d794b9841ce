#!/usr/bin/env bash
# Sets up, builds and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
# A second start does not install the npm packages again while they match package-lock.json.
bash tools/setup.sh --keep-current-packages
source tools/node.sh
cmake -S . -B out -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_TESTS=OFF
cmake --build out -j "$(nproc)"
exec ./out/kestrova-desktop-syncer
