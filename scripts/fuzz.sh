#!/usr/bin/env bash
# Runs every built fuzz target for a short time. A target may set its own run
# time in fuzz/<name>.seconds (default 20). Corpora seed from fuzz/corpus/<name>.
set -uo pipefail
build=${1:?usage: fuzz.sh BUILD_DIR}
repo=$(cd "$(dirname "$0")/.." && pwd)
status=0
for bin in "$build"/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  seconds=20
  [ -f "$repo/fuzz/$name.seconds" ] && seconds=$(cat "$repo/fuzz/$name.seconds")
  work=$(mktemp -d)
  seeds=()
  [ -d "$repo/fuzz/corpus/$name" ] && seeds=("$repo/fuzz/corpus/$name")
  echo "fuzz: $name for ${seconds}s"
  if ! (cd "$work" && "$bin" -max_total_time="$seconds" -print_final_stats=1 "$work" "${seeds[@]}" >"$work/log" 2>&1); then
    echo "fuzz: $name FOUND A FAULT"; tail -n 60 "$work/log"; status=1
  else
    grep -E 'stat::number_of_executed_units' "$work/log" || true
  fi
  rm -rf "$work"
done
exit $status
