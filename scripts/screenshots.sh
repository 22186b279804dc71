#!/usr/bin/env bash
# Renders the main window on each page, the Options sheet (first start, both
# pages), the About box, the alert, the warning, the mail dialog and the
# program's pictures to PNG files, offscreen (no display needed), on a
# 1280x800 screen: light at scale 1 in OUTPUT_FOLDER itself, and the same
# again in its folders dark/ (a dark Fusion theme), scale2/ (QT_SCALE_FACTOR=2,
# where the windows must fit into 640x400) and scale2-dark/.
#   scripts/screenshots.sh [OUTPUT_FOLDER]   (default: build/screenshots)
set -euo pipefail
source "$(dirname "$0")/common.sh"
out=${1:-$build_root/screenshots}
dir=$build_root/normal
"$repo/scripts/deps.sh"
mkdir -p "$build_root"
configure_and_build "$dir" all -DVELLOX_GUI=ON
screen=$(mktemp --suffix=.json)
trap 'rm -f "$screen"' EXIT
echo '{"screens":[{"name":"screen","x":0,"y":0,"width":1280,"height":800,"logicalDpi":96,"logicalBaseDpi":96}]}' >"$screen"
render() {  # FOLDER SCALE [--dark]
  local folder=$1 scale=$2; shift 2
  QT_SCALE_FACTOR=$scale QT_QPA_PLATFORM="offscreen:configfile=$screen" \
    "$dir/tests/shell/vellox-screenshots" "$folder" "$@" 2>/dev/null
}
render "$out" 1
render "$out/dark" 1 --dark
render "$out/scale2" 2
render "$out/scale2-dark" 2 --dark
echo "screenshots: written to $out (and its dark, scale2, scale2-dark folders)"
