#!/usr/bin/env bash
# A development tool: builds the app against the local fakes of the remote services (into out-demo/) and runs it
# with the demo catalogue, so a whole sign-in, collection set-up and sync can be watched without real accounts.
# The release build never points at the fakes: tools/run-app.sh builds with the settings of build-settings.json.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
source tools/node.sh
eval "$(npx tsx tests/e2e/support/print-settings.ts out-demo/e2e-key)"
cmake -S . -B out-demo -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_TESTS=OFF
cmake --build out-demo -j "$(nproc)"
exec npx tsx tests/e2e/support/demo.ts out-demo/kestrova-desktop-syncer
