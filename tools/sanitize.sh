#!/usr/bin/env bash
# Builds the host's unit, service and shell tests with a sanitizer into out-<kind>/ and runs them once (the shell
# tests on a virtual display): `bash tools/sanitize.sh address` (AddressSanitizer with LeakSanitizer) or
# `bash tools/sanitize.sh thread` (ThreadSanitizer). ThreadSanitizer's reports in third-party libraries are
# suppressed by host/tests/sanitizers/tsan.supp, and one deliberate leak by lsan.supp, each saying why; any other
# report fails the run.
set -euo pipefail
kind="${1:-}"
case "$kind" in
  address | thread) ;;
  *) echo "usage: bash tools/sanitize.sh address|thread" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
suppressions="$PWD/host/tests/sanitizers"
out="out-$kind"

# The web interface is not part of these tests: the configure step needs no web build.
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_BUILD_TESTS=ON -DKESTROVA_BUILD_WEB=OFF \
  -DKESTROVA_SANITIZE="$kind"
cmake --build "$out" -j "${JOBS:-4}" --target kestrova-unit-tests kestrova-service-tests kestrova-shell-tests

# The shell tests run a webview: WebKit then allocates through the system allocator instead of its own, so that the
# sanitizer sees WebKit's frees too (a double or foreign free of WebKit memory by the host).
export Malloc=1
# Full stacks for leaks, so that a suppression can name the frame it is about.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="suppressions=$suppressions/tsan.supp:second_deadlock_stack=1:print_suppressions=0"
cd "$out"
# Everything but the web interface's tests and the runs of the application itself.
xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure -j "${JOBS:-4}" -E '^(web|e2e|startup|install|build)\.'
