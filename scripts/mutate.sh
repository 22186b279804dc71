#!/usr/bin/env bash
# The mutation check, run by hand (not in CI): puts one single-line fault at
# a time into a scratch copy of the working tree, builds it, runs the suites
# of the folder it touched and says whether they caught the fault.
#
#   scripts/mutate.sh LIST [SCRATCH]
#
# Each line of LIST (blank lines and lines starting with # are skipped):
#
#   FILE:LINE:FROM:TO[:SUITES]
#
# FILE is relative to the repository; the first FROM on line LINE becomes TO
# ("\:" is a colon inside FROM or TO, "\n" a line end inside TO). SUITES are
# test folders below tests/, separated by spaces, each optionally with
# "/REGEX" to run only the tests whose names match; by default the folder of
# FILE (src/report/X.cpp: tests/report). The e2e folder runs under the
# machine-wide e2e lock.
#
# Results: caught (a suite failed), survived (every suite passed), no build
# (the fault does not compile: not a fault the suites can see), bad line
# (FROM is not on LINE). The table goes to standard output; the exit code is
# 1 when a fault survived or a line was bad, else 0.
#
# The scratch copy (default build/mutate) is kept between runs, so that only
# what changed is built again. Environment: VELLOX_JOBS; MUTATE_CMAKE_ARGS
# (e.g. "-DVELLOX_SANITIZE=thread" for the locks: use a SCRATCH of its own);
# MUTATE_CTEST_ARGS (default "-LE e2e" except for the e2e folder).
set -uo pipefail
source "$(dirname "$0")/common.sh"

list=${1:?usage: scripts/mutate.sh LIST [SCRATCH]}
[ -r "$list" ] || { echo "mutate.sh: cannot read $list" >&2; exit 2; }
list=$(cd "$(dirname "$list")" && pwd)/$(basename "$list")
scratch=${2:-$build_root/mutate}
tree=$scratch/tree
build=$scratch/build
mkdir -p "$tree" "$build"
: >"$scratch/run.log"

# The working tree as it is (tracked files and new ones git does not
# ignore), without build trees or the repository's history. Only files whose
# text changed are copied, with the time of the copy, so that a second run
# builds what changed and nothing else.
stage=$scratch/stage
rm -rf "$stage" && mkdir -p "$stage"
(cd "$repo" && git ls-files -z -co --exclude-standard | tar --null -T - -cf -) \
  | (cd "$stage" && tar -xf -) || exit 2
(cd "$stage" && find . -type f -print0) | while IFS= read -r -d '' file; do
  if ! cmp -s "$stage/$file" "$tree/$file"; then
    mkdir -p "$(dirname "$tree/$file")" && cp "$stage/$file" "$tree/$file"
  fi
done
rm -rf "$stage"
# shellcheck disable=SC2086
if ! cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLOX_BENCH=OFF \
    ${MUTATE_CMAKE_ARGS:-} >"$scratch/configure.log" 2>&1; then
  tail -n 30 "$scratch/configure.log"; exit 2
fi
echo "mutate.sh: building the unmutated copy (log: $scratch/build.log)"
if ! cmake --build "$build" -j "$jobs" >"$scratch/build.log" 2>&1; then
  grep -E -A5 'error' "$scratch/build.log" | head -n 40; exit 2
fi

# Applies one mutation to the scratch copy; prints nothing, fails on a bad line.
apply() {
  python3 - "$tree/$1" "$2" "$3" "$4" <<'EOF'
import sys
path, number, old, new = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
lines = open(path, encoding="utf-8").read().split("\n")
if not (1 <= number <= len(lines)) or old not in lines[number - 1]:
    sys.exit(1)
lines[number - 1] = lines[number - 1].replace(old, new.replace("\\n", "\n"), 1)
open(path, "w", encoding="utf-8").write("\n".join(lines))
EOF
}

run_suites() {
  local suite status=0
  for suite in $1; do
    local folder=${suite%%/*} pick=()
    [ "$suite" != "$folder" ] && pick=(-R "${suite#*/}")
    local args=${MUTATE_CTEST_ARGS:--LE e2e}
    [ "$folder" = e2e ] && args=${MUTATE_CTEST_ARGS:-}
    [ -d "$build/tests/$folder" ] || { echo "no suites in tests/$folder" >>"$scratch/run.log"; return 2; }
    local lock=()
    [ "$folder" = e2e ] && lock=(flock /tmp/vellox-e2e.lock)
    # shellcheck disable=SC2086
    (cd "$build" && "${lock[@]}" env QT_QPA_PLATFORM=offscreen ctest --test-dir "tests/$folder" \
      -j "$jobs" --timeout 300 --no-tests=error "${pick[@]}" $args >>"$scratch/run.log" 2>&1) \
      || status=1
  done
  return $status
}

caught=0 survived=0 unbuilt=0 bad=0
printf '| %-48s | %-52s | %-8s |\n' "place" "fault" "result"
printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..50})" "$(printf -- '-%.0s' {1..54})" \
  "$(printf -- '-%.0s' {1..10})"
while IFS= read -r entry || [ -n "$entry" ]; do
  case "$entry" in ''|'#'*) continue ;; esac
  # Fields split at colons that are not escaped.
  mapfile -t field < <(printf '%s' "$entry" | sed 's/\\:/\x01/g' | tr ':' '\n' | tr '\001' ':')
  file=${field[0]:-} line=${field[1]:-} from=${field[2]:-} to=${field[3]:-}
  suites=${field[4]:-}
  if [ -z "$suites" ]; then
    suites=$(printf '%s' "$file" | sed -n 's|^src/\([^/]*\)/.*|\1|p')
  fi
  place="$file:$line"
  fault="$from -> $to"
  echo "=== $place: $fault" >>"$scratch/run.log"
  if ! apply "$file" "$line" "$from" "$to"; then
    result="bad line"; bad=$((bad + 1))
  elif ! cmake --build "$build" -j "$jobs" >>"$scratch/run.log" 2>&1; then
    result="no build"; unbuilt=$((unbuilt + 1))
  elif run_suites "$suites"; then
    result="survived"; survived=$((survived + 1))
  else
    result="caught"; caught=$((caught + 1))
  fi
  cp -p "$repo/$file" "$tree/$file" && touch "$tree/$file"
  printf '| %-48s | %-52s | %-8s |\n' "$place" "${fault:0:52}" "$result"
done <"$list"
# Leave the copy built as it is, for the next run.
cmake --build "$build" -j "$jobs" >>"$scratch/run.log" 2>&1
echo
echo "mutate.sh: $caught caught, $survived survived, $unbuilt no build, $bad bad lines" \
  "(details: $scratch/run.log)"
[ "$survived" -eq 0 ] && [ "$bad" -eq 0 ]
