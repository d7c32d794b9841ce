#!/usr/bin/env python3
"""Lists the ctest entries of a build that have no time-out (a hanging one would hold the whole run) and fails when
there is any. The host's discovered tests are listed too: ctest runs their discovery for the listing.
  time-outs.py BUILD_DIR
"""
import json
import subprocess
import sys

listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=sys.argv[1], check=True, capture_output=True, text=True)
tests = json.loads(listing.stdout)["tests"]
without = [
    test["name"]
    for test in tests
    if not any(p["name"] == "TIMEOUT" and float(p["value"]) > 0 for p in test.get("properties", []))
]
for name in without:
    print(f"no time-out: {name}")
print(f"{len(tests)} tests, {len(without)} without a time-out")
sys.exit(1 if without or not tests else 0)
