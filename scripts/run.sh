#!/usr/bin/env bash
# Builds Vellox and runs its main job. Until the desktop program takes this
# place, that is the headless monitor playing the capture of real attack
# traffic that ships with the project (recorded by scripts/record_sample.sh:
# nmap scans, NetBus and Back Orifice probes, and ordinary traffic), showing
# every log line and the attack records it appends to vellox.log.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo/scripts/deps.sh"
mkdir -p "$build_root"
configure_and_build "$build_root/normal" all

sample="$repo/tests/fixtures/sample/attacks.pcap"
station="02:00:0a:c8:4d:02"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "run.sh: playing $(basename "$sample") as station $station"
echo
(cd "$work" && "$build_root/normal/src/app/vellox-monitor" --read "$sample" --station "$station")
echo
echo "run.sh: vellox.log holds $(grep -c '^Type of attack' "$work/vellox.log" 2>/dev/null || echo 0) attack records:"
grep '^Type of attack' "$work/vellox.log" 2>/dev/null | sort | uniq -c || true
