#!/usr/bin/env bash
# Benchmark of the sync engine against the local fakes through the real host commands: pacing by the request
# limiter, and the app's own cost of a full import and of an incremental run. Builds the bridge server into
# out-bench-sync/ and prints a Markdown table (see the README for the latest figures). Takes about four minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/node.sh
[ -d build ] || npm run --silent build
cmake -S . -B out-bench-sync -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_WEB=OFF -DKESTROVA_BUILD_TESTS=ON > /dev/null
cmake --build out-bench-sync -j "$(nproc)" --target kestrova-bridge-server > /dev/null
rows=$(mktemp)
log=$(mktemp)
trap 'rm -f "$rows" "$log"' EXIT
if ! KESTROVA_BRIDGE_SERVER="$PWD/out-bench-sync/kestrova-bridge-server" KESTROVA_BENCH_ROWS="$rows" \
  node_modules/.bin/vitest run --config tests/bench/sync-vitest.config.ts --reporter dot > "$log" 2>&1; then
  cat "$log"
  exit 1
fi
node -e '
const rows = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map((line) => JSON.parse(line));
const columns = Object.keys(rows[0]);
console.log(`| ${columns.join(" | ")} |`);
console.log(`|${columns.map(() => "---").join("|")}|`);
for (const row of rows) console.log(`| ${columns.map((c) => row[c]).join(" | ")} |`);
' "$rows"
