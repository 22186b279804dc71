#!/usr/bin/env bash
# The desktop program started on an X display without a session bus: no bus
# daemon may be auto-launched for it (libdbus would start dbus-launch, whose
# daemon outlives the program). Needs Xvfb; without dbus-launch nothing could
# be launched anyway, so the check is skipped.
#   no_stray_bus.sh VELLOX
set -euo pipefail
program=$1
for tool in Xvfb dbus-launch; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
work=$(mktemp -d /tmp/vellox-nobus-XXXXXX)
display=
for d in $(seq 300 399); do [ -e "/tmp/.X11-unix/X$d" ] || { display=$d; break; }; done
[ -n "$display" ] || { echo "skipped: no free display number"; exit 77; }
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb ":$display" -screen 0 800x600x24 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }

# Bus daemons and launchers started for the program (they have its home).
strays() {
  local pid
  for pid in $(pgrep -x dbus-daemon; pgrep -x dbus-launch); do
    if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "HOME=$work/home"; then
      echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline")"
      pids+=("$pid")
    fi
  done
}

mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
(cd "$work" && exec env -u DBUS_SESSION_BUS_ADDRESS HOME="$work/home" \
  XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" DISPLAY=":$display" \
  QT_QPA_PLATFORM=xcb "$program") >"$work/out" 2>&1 &
vellox=$!
pids+=($vellox)
sleep 3
kill -0 "$vellox" 2>/dev/null || { echo "FAIL: the program ended on its own"; cat "$work/out"; exit 1; }
kill "$vellox"
wait "$vellox" 2>/dev/null || true
found=$(strays)
[ -z "$found" ] || { echo "FAIL: a bus daemon was launched for the program: $found"; exit 1; }
echo "OK: no bus daemon launched"
