#!/usr/bin/env bash
# Renders the main window on each page, the Options sheet (first start, both
# pages), the About box, the alert, the warning, the mail dialog and the
# program's pictures to PNG files, offscreen (no
# display needed).
#   scripts/screenshots.sh [OUTPUT_FOLDER]   (default: build/screenshots)
set -euo pipefail
source "$(dirname "$0")/common.sh"
out=${1:-$build_root/screenshots}
dir=$build_root/normal
"$repo/scripts/deps.sh"
mkdir -p "$build_root"
configure_and_build "$dir" all -DVELLOX_GUI=ON
QT_QPA_PLATFORM=offscreen "$dir/tests/shell/vellox-screenshots" "$out" 2>/dev/null
echo "screenshots: written to $out"
