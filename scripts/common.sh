# Shared by the scripts: where the build trees live and how many jobs to run.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${VELLOX_BUILD_ROOT:-$repo/build}
jobs=${VELLOX_JOBS:-$(nproc)}

# configure_and_build DIR TARGET [cmake options...]
# Configures DIR and builds TARGET ("all" for everything). Logs go beside
# DIR; on failure the errors are shown and the function fails.
configure_and_build() {
  local dir=$1 target=$2; shift 2
  if ! cmake -S "$repo" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; return 1
  fi
  if ! cmake --build "$dir" --target "$target" -j "$jobs" >"$dir.build.log" 2>&1; then
    grep -E -B2 -A6 'error|Error [0-9]' "$dir.build.log" | head -n 200
    return 1
  fi
  grep -E 'warning:' "$dir.build.log" | sort -u | head -n 40 || true
}
