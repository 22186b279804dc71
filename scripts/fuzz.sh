#!/usr/bin/env bash
# Runs every built fuzz target for a short time, side by side (at most
# $VELLOX_JOBS at once, default the number of processors). A target may set
# its own run time in fuzz/<name>.seconds (default 20). Corpora seed from
# fuzz/corpus/<name>. Each target's result is printed when all have ended.
set -uo pipefail
build=$(cd "${1:?usage: fuzz.sh BUILD_DIR}" && pwd) || exit 2
repo=$(cd "$(dirname "$0")/.." && pwd)
jobs=${VELLOX_JOBS:-$(nproc)}
runs=$(mktemp -d)
trap 'rm -rf "$runs"' EXIT

# One target in a folder of its own: its log, and its exit status in "status".
run_target() {
  local bin=$1 name seconds work seeds=()
  name=$(basename "$bin")
  seconds=20
  [ -f "$repo/fuzz/$name.seconds" ] && seconds=$(cat "$repo/fuzz/$name.seconds")
  work=$runs/$name
  mkdir -p "$work/corpus"
  [ -d "$repo/fuzz/corpus/$name" ] && seeds=("$repo/fuzz/corpus/$name")
  (cd "$work" && "$bin" -max_total_time="$seconds" -print_final_stats=1 "$work/corpus" \
    "${seeds[@]}" >"$work/log" 2>&1)
  echo $? >"$work/status"
}

names=()
for bin in "$build"/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  names+=("$(basename "$bin")")
  echo "fuzz: $(basename "$bin") started"
  run_target "$bin" &
done
wait

status=0
for name in "${names[@]}"; do
  work=$runs/$name
  if [ "$(cat "$work/status" 2>/dev/null)" != 0 ]; then
    echo "fuzz: $name FOUND A FAULT"; tail -n 60 "$work/log"; status=1
  else
    echo "fuzz: $name: $(grep -E 'stat::number_of_executed_units' "$work/log" || echo ok)"
  fi
done
exit $status
