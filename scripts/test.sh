#!/usr/bin/env bash
# The whole test run: dependencies, the normal build with every suite, an
# AddressSanitizer+UndefinedBehaviorSanitizer build of the core suites, a
# ThreadSanitizer build of the threaded core suites, and a short run of every
# libFuzzer target. Any failure fails the run.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo/scripts/deps.sh"
mkdir -p "$build_root"
status=0
step() { echo; echo "=== $*"; }

step "build (normal)"
configure_and_build "$build_root/normal"
step "tests (normal)"
(cd "$build_root/normal" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 600) || status=1

step "build (address + undefined sanitizers, core)"
configure_and_build "$build_root/asan" -DVELLOX_SANITIZE=address -DVELLOX_GUI=OFF -DVELLOX_BENCH=OFF
step "tests (address + undefined sanitizers, core)"
(cd "$build_root/asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs" --timeout 600 -L core) || status=1

step "build (thread sanitizer, core)"
configure_and_build "$build_root/tsan" -DVELLOX_SANITIZE=thread -DVELLOX_GUI=OFF -DVELLOX_BENCH=OFF
step "tests (thread sanitizer, threaded core suites)"
(cd "$build_root/tsan" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --output-on-failure -j "$jobs" --timeout 600 -L threaded --no-tests=ignore) || status=1

if compgen -G "$repo/fuzz/fuzz_*.cpp" >/dev/null; then
  step "build (fuzz targets, clang)"
  configure_and_build "$build_root/fuzz" -DVELLOX_FUZZ=ON -DVELLOX_GUI=OFF -DVELLOX_BENCH=OFF \
    -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF
  step "fuzz (short runs)"
  "$repo/scripts/fuzz.sh" "$build_root/fuzz" || status=1
fi

echo
if [ $status -eq 0 ]; then echo "test.sh: all test runs passed"; else echo "test.sh: FAILED"; fi
exit $status
