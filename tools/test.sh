#!/usr/bin/env bash
# Sets up, builds from scratch and runs every test: the host's unit tests, the web interface's tests and the
# end-to-end tests of the real executable under a virtual display. Screenshots land in test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
source tools/node.sh

# Tests never reach the internet: the page shells link no remote web-font style sheet.
export KESTROVA_FONT_CSS_URL=""

rm -rf out-test
# The test build points at the local fakes of the remote services and at a local release server, on fixed ports
# (tests/e2e/support/fake-settings.ts), and trusts a throw-away update key made here. The end-to-end tests of the
# pages start those servers and check that the build was made this way (ctest hands them this environment).
eval "$(npx tsx tests/e2e/support/print-settings.ts out-test/e2e-key)"
cmake -S . -B out-test -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_TESTS=ON
cmake --build out-test -j "$(nproc)"
cd out-test
xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure -j "$(nproc)"
