#!/usr/bin/env bash
# Builds Vellox and runs its main job.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo/scripts/deps.sh"
mkdir -p "$build_root"
configure_and_build "$build_root/normal" all
echo "run.sh: nothing to run yet"
