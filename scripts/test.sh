#!/usr/bin/env bash
# The whole test run: dependencies, the normal build with every suite, an
# AddressSanitizer+UndefinedBehaviorSanitizer build of the core suites, a
# ThreadSanitizer build of every suite that starts threads (core and window),
# and a short run of every libFuzzer target, side by side. Every stage runs;
# any failure fails the run.
set -uo pipefail
source "$(dirname "$0")/common.sh"
"$repo/scripts/deps.sh" || { echo "test.sh: installing the dependencies failed"; exit 1; }
mkdir -p "$build_root"
failed=()
started=$SECONDS
step() { echo; echo "=== $* (at $((SECONDS - started)) s)"; }
fail() { failed+=("$1"); echo "test.sh: $1 FAILED"; }

step "build (normal)"
if configure_and_build "$build_root/normal" all; then
  step "tests (normal)"
  (cd "$build_root/normal" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" \
    --timeout 600 --no-tests=error) || fail "tests (normal)"
else
  fail "build (normal)"
fi

step "build (address + undefined sanitizers, core)"
if configure_and_build "$build_root/asan" all -DVELLOX_SANITIZE=address -DVELLOX_GUI=OFF \
    -DVELLOX_BENCH=OFF; then
  step "tests (address + undefined sanitizers, core)"
  (cd "$build_root/asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$jobs" --timeout 600 -L core --no-tests=error) \
    || fail "tests (address + undefined sanitizers)"
  step "vellox-monitor over the sample capture (address + undefined + leak sanitizers)"
  sanitized_run=$(mktemp -d)
  if ! (cd "$sanitized_run" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 XDG_CONFIG_HOME="$sanitized_run/config" \
      "$build_root/asan/src/app/vellox-monitor" --read "$repo/tests/fixtures/sample/attacks.pcap" \
      --station 02:00:0a:c8:4d:02 >stdout 2>stderr) || grep -q Sanitizer "$sanitized_run/stderr"; then
    tail -n 60 "$sanitized_run/stderr"; fail "vellox-monitor (sanitizers)"
  fi
  rm -rf "$sanitized_run"
else
  fail "build (address + undefined sanitizers)"
fi

step "build (thread sanitizer, threaded suites)"
if configure_and_build "$build_root/tsan" vellox_threaded_suites -DVELLOX_SANITIZE=thread \
    -DVELLOX_GUI=ON -DVELLOX_BENCH=OFF; then
  step "tests (thread sanitizer, threaded suites)"
  (cd "$build_root/tsan" && QT_QPA_PLATFORM=offscreen \
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$repo/tests/tsan.supp \
    ctest --output-on-failure -j "$jobs" --timeout 600 -L threaded --no-tests=error) \
    || fail "tests (thread sanitizer)"
else
  fail "build (thread sanitizer)"
fi

if compgen -G "$repo/fuzz/fuzz_*.cpp" >/dev/null; then
  step "build (fuzz targets, clang)"
  if configure_and_build "$build_root/fuzz" all -DVELLOX_FUZZ=ON -DVELLOX_GUI=OFF \
      -DVELLOX_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF; then
    step "fuzz (short runs)"
    "$repo/scripts/fuzz.sh" "$build_root/fuzz" || fail "fuzz"
  else
    fail "build (fuzz targets)"
  fi
fi

echo
echo "test.sh: $((SECONDS - started)) s"
if [ ${#failed[@]} -eq 0 ]; then
  echo "test.sh: all test runs passed"
  exit 0
fi
echo "test.sh: FAILED: ${failed[*]}"
exit 1
