#!/usr/bin/env bash
# Benchmark of the shell against a bare WebKitGTK window: start-up (first paint, and the sign-in form shown),
# memory, size, bridge round trip, asset serving. Builds a release into out-bench/ and prints a Markdown table (see the README for the latest figures).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/node.sh
# Like the tests, the benchmark sends nothing off this machine: no web fonts, and the remote services pointed at
# the local fakes' addresses (not started here: the pages' requests end at once on loopback).
export KESTROVA_FONT_CSS_URL=""
eval "$(npx tsx tests/e2e/support/print-settings.ts out-bench/e2e-key)"
cmake -S . -B out-bench -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_TESTS=OFF > /dev/null
cmake --build out-bench -j "$(nproc)" --target kestrova-desktop-syncer kestrova-bench-bare > /dev/null
# A session bus with an unlocked keyring, as a user's desktop has: the app's sign-in check reads the keyring.
xvfb-run -a -s "-screen 0 1280x800x24" sh host/tests/session-bus.sh --keyring npx tsx tests/bench/shell-bench.ts \
  out-bench/kestrova-desktop-syncer out-bench/kestrova-bench-bare build
