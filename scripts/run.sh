#!/usr/bin/env bash
# Builds Vellox and runs its main job: the desktop program when there is a
# display, otherwise the headless monitor with the arguments given
# (for example --interface eth0, or --read FILE --station MAC).
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo/scripts/deps.sh"
mkdir -p "$build_root"
configure_and_build "$build_root/normal" all
app="$build_root/normal/src/app"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$app/vellox" ]; then
  exec "$app/vellox" "$@"
fi
if [ -x "$app/vellox-monitor" ] && [ $# -gt 0 ]; then
  exec "$app/vellox-monitor" "$@"
fi
echo "run.sh: built in $build_root/normal"
[ -x "$app/vellox" ] && echo "run.sh: the desktop program $app/vellox needs a display"
[ -x "$app/vellox-monitor" ] && echo "run.sh: the headless monitor: $0 --interface NAME | --read FILE --station MAC"
exit 0
