#!/usr/bin/env bash
# Builds Vellox, installs it into the user's work folder and runs its main job:
# the desktop program when a display is there, else the headless monitor
# playing the capture of real attack traffic that ships with the project
# (recorded by scripts/record_sample.sh: nmap scans, NetBus and Back Orifice
# probes, and ordinary traffic), showing every log line and the attack records.
#   VELLOX_WORK   the work folder (default ~/.local/share/vellox)
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$repo/scripts/deps.sh"
mkdir -p "$build_root"
configure_and_build "$build_root/normal" all

work=${VELLOX_WORK:-${XDG_DATA_HOME:-$HOME/.local/share}/vellox}
mkdir -p "$work"
# A capture program granted earlier is root's: it is replaced, not written over
# (the new one needs the grant again).
if [ -e "$work/vellox-monitor" ] && [ ! -w "$work/vellox-monitor" ]; then rm -f "$work/vellox-monitor"; fi
cmake --install "$build_root/normal" --prefix "$work" >/dev/null
# The application menu finds the installed entry in the user's applications folder.
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
ln -sfn "$work/share/applications/vellox.desktop" "$apps/vellox.desktop"

# The install step, not the program, names the work folder in the settings.
settings_dir="${XDG_CONFIG_HOME:-$HOME/.config}/Brisovan Corp./Vellox"
mkdir -p "$settings_dir"
if ! grep -q '^[[:space:]]*Location[[:space:]]*=' "$settings_dir/Settings" 2>/dev/null; then
  echo "Location=$work" >>"$settings_dir/Settings"
fi

# Live capture needs one right, CAP_NET_RAW, and only the capture program
# vellox-monitor holds it (0750 root:vellox: members of the vellox group may
# run it); the desktop program starts it and holds none.
if [ "$(id -u)" -eq 0 ]; then
  "$repo/scripts/grant-capture.sh" "$work"
  user=${SUDO_USER:-}
  if [ -n "$user" ] && ! id -nG "$user" | tr ' ' '\n' | grep -qx vellox; then
    echo "run.sh: $user may capture once in the vellox group: sudo usermod -aG vellox $user, then log in again"
  fi
else
  if ! id -nG | tr ' ' '\n' | grep -qx vellox || [ -z "$(getcap "$work/vellox-monitor" 2>/dev/null)" ]; then
    echo "run.sh: for live capture run once: sudo \"$repo/scripts/grant-capture.sh\" \"$work\""
    echo "run.sh: and join the vellox group: sudo usermod -aG vellox $USER, then log in again"
  fi
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$work/vellox" ]; then
  echo "run.sh: starting the desktop program from $work"
  cd "$work" && exec ./vellox
fi

sample="$repo/tests/fixtures/sample/attacks.pcap"
station="02:00:0a:c8:4d:02"
play=$(mktemp -d)
trap 'rm -rf "$play"' EXIT
echo "run.sh: no display; playing $(basename "$sample") as station $station through vellox-monitor"
echo
(cd "$play" && "$work/vellox-monitor" --read "$sample" --station "$station")
echo
echo "run.sh: vellox.log holds $(grep -c '^Type of attack' "$play/vellox.log" 2>/dev/null || echo 0) attack records:"
grep '^Type of attack' "$play/vellox.log" 2>/dev/null | sort | uniq -c || true
