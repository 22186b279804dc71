#!/usr/bin/env bash
# By hand, as root: the desktop program on a real X display (Xvfb, openbox,
# the XEmbed tray host trayer) against a port scan from a second network
# namespace. It is installed and granted as scripts/run.sh does it, and runs
# as an ordinary user (vellox-check, created when missing) in the vellox
# group, without any right: its capture process does the capturing. Then
# NetBus and Back Orifice, an adapter change in Options and back, a killed
# capture process, and a system service on the adapter that the window
# attaches to instead. Checks that the tray icon comes up, that a click hides and
# restores the window and a double click toggles it once, that a warning
# opened while the window was in the tray stays above it once it is back,
# that the close box ends the program within 2 s with the warning open, and
# that no bus daemon was launched for it (it runs without a session bus).
# Then the scenarios of scripts/real-display/ (notify.sh: the desktop with a
# session bus, dunst and xfce4-panel). Screenshots go to OUT.
#   scripts/real-display-check.sh [BUILD] [OUT]   (defaults build/dev, a temp folder)
# Every wait is bounded; a missing tool ends the run with "skipped: ..." (exit 0).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/dev}" && pwd)
out=${2:-$(mktemp -d /tmp/vellox-display-XXXXXX)}
mkdir -p "$out"

for tool in Xvfb openbox trayer xdotool xprop nmap import ip setpriv setcap useradd; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (apt-get install -y xvfb openbox trayer xdotool x11-utils nmap imagemagick)"; exit 0; }
done
[ "$(id -u)" = 0 ] || { echo "skipped: network namespaces need root"; exit 0; }
[ -x "$build/src/app/vellox" ] || { echo "skipped: no $build/src/app/vellox (build first)"; exit 0; }

lab=rdc$$
n=$((150 + $$ % 50))
work=$(mktemp -d /tmp/vellox-display-run-XXXXXX)
chmod 755 "$work"
user=vellox-check
pids=()
cleanups=()  # commands of the scenarios, run first
cleanup() {
  for command in "${cleanups[@]}"; do $command || true; done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$root/tests/e2e/lab.sh" down "$lab" || true
  rmdir /run/vellox 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; import -window root "$out/failure.png" 2>/dev/null || true; exit 1; }
# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tenths=$1 i
  shift
  for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

cmake --install "$build" --prefix "$work/prog" >/dev/null
"$root/scripts/grant-capture.sh" "$work/prog"
id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
usermod -aG vellox "$user"
"$root/tests/e2e/lab.sh" up "$lab" "$n"

display=
for d in $(seq 90 99); do [ -e "/tmp/.X11-unix/X$d" ] || { display=$d; break; }; done
[ -n "$display" ] || fail "no free display number in :90-:99"
Xvfb ":$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
pids+=($!)
wait_for 50 test -e "/tmp/.X11-unix/X$display" || fail "Xvfb did not start"
export DISPLAY=:$display
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
trayer --edge top --align right --widthtype pixel --width 120 --height 32 >/dev/null 2>&1 &
trayer=$!
pids+=($trayer)
wait_for 50 xdotool search --name '^panel$' >/dev/null || fail "trayer did not come up"

# A user of its own, with the adapter chosen (the first start is not the subject).
home=$work/home
config="$home/.config/Brisovan Corp./Vellox"
mkdir -p "$config" "$home/run"
chmod 700 "$home/run"
printf 'Location=%s\nAdapterName=%s\nReportLimit=0\nLastActivePage=1\n' "$work/prog" "$lab-s" >"$config/Settings"
# A second adapter for the adapter change.
ip -n "$lab-s" link add wan0 type veth peer name xpeer0
ip -n "$lab-s" link set xpeer0 up
ip -n "$lab-s" link set wan0 up
# The user's own: the home and the work folder (vellox.log is written there).
chown -R "$user:" "$home"
chown "$user:" "$work/prog"
# What the Process and Netstat lists show, written by the program for the checks.
mkdir -p "$work/lists" && chown "$user:" "$work/lists"
# setpriv still holds root's rights when it starts a program: the shell it
# starts does the exec as the user.
(cd "$work/prog" && HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run \
  VELLOX_LIST_DUMP=$work/lists exec ip netns exec "$lab-s" setpriv --reuid="$user" --regid="$user" --init-groups \
  sh -c 'exec ./vellox') >"$out/vellox.out" 2>&1 &
vellox=$!
pids+=($vellox)

main_window() { xdotool search --onlyvisible --name '^Vellox$' 2>/dev/null | head -1; }
warning_window() { xdotool search --onlyvisible --name '^Vellox Warning$' 2>/dev/null | head -1; }
main_shown() { [ -n "$(main_window)" ]; }
main_gone() { [ -z "$(main_window)" ]; }
warning_shown() { [ -n "$(warning_window)" ]; }
vellox_ended() { ! kill -0 "$vellox" 2>/dev/null; }
tray_icon() {
  # The icon is the tray host's embedded child: the rightmost 32 pixels of the panel.
  xdotool mousemove 1264 16
}
wait_for 100 main_shown || fail "no main window"
desktop=$(pgrep -u "$user" -x vellox | head -1)
[ -n "$desktop" ] || fail "no desktop program of $user"
grep -q '^CapEff:[[:space:]]*0000000000000000$' "/proc/$desktop/status" || fail "the desktop program holds a right"
[ -z "$(getcap "$work/prog/vellox")" ] || fail "the desktop program has file capabilities"
wait_for 50 pgrep -u "$user" -x vellox-monitor >/dev/null || fail "no capture process"
sleep 1
import -window root "$out/started.png"
. "$root/scripts/real-display/viewers.sh" && viewers_check

# A double click on the XEmbed icon toggles the window once, each way.
for expected in main_gone main_shown; do
  tray_icon && xdotool click --repeat 2 --delay 120 1
  wait_for 30 "$expected" || fail "a double click on the tray icon did not toggle the window"
  sleep 1
  "$expected" || fail "a double click on the tray icon toggled the window twice"
done

tray_icon && xdotool click 1
wait_for 30 main_gone || fail "a click on the tray icon did not hide the window"

ip netns exec "$lab-a" nmap -sS -Pn -p 1-100 -T4 "10.200.$n.2" >/dev/null 2>&1
wait_for 50 warning_shown || fail "no warning for the scan"
import -window root "$out/warning-while-hidden.png"

tray_icon && xdotool click 1
wait_for 30 main_shown || fail "a click on the tray icon did not restore the window"
sleep 1
import -window root "$out/restored.png"
main=$(printf '0x%x' "$(main_window)")
warning=$(printf '0x%x' "$(warning_window)")
stacking=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
above=0
for id in $stacking; do
  [ "$((id))" = "$((main))" ] && above=1
  [ "$((id))" = "$((warning))" ] && { [ "$above" = 1 ] || fail "the warning is under the restored window"; break; }
done

# NetBus (a server on the station answers nmap's probes) and Back Orifice
# probes reach the log through the capture process; the screen shows the
# dialogs they open.
log_has() { grep -q "$1" "$work/prog/vellox.log" 2>/dev/null; }
"$root/tests/e2e/attacks.sh" "$lab" "$n" netbus >/dev/null 2>&1 || fail "the NetBus attack did not run"
wait_for 30 log_has 'Type of attack: Attention! NetBus 1.x intrusion' || fail "no NetBus record"
sleep 0.5
import -window root "$out/netbus.png"
"$root/tests/e2e/attacks.sh" "$lab" "$n" backorifice >/dev/null 2>&1 || fail "the Back Orifice probes did not run"
wait_for 30 log_has 'Type of attack: Back Orifice scanning' || fail "no Back Orifice record"
sleep 0.5
import -window root "$out/backorifice.png"
# An adapter change in Options moves the capture process to another
# adapter, and back: the scan after it is recorded again.
options_window() { xdotool search --onlyvisible --name '^Options$' 2>/dev/null | head -1; }
options_shown() { [ -n "$(options_window)" ]; }
options_gone() { [ -z "$(options_window)" ]; }
capture_on() { pgrep -u "$user" -f "vellox-monitor --serve 3 --interface $1\$" >/dev/null; }
choose_adapter() {
  xdotool windowactivate --sync "$(main_window)" key --clearmodifiers alt+f 2>/dev/null
  sleep 0.3
  xdotool key --clearmodifiers o
  wait_for 50 options_shown || fail "no Options sheet"
  sleep 0.5
  # The Monitor page opens first: a click opens the adapter box, the first
  # letter of the adapter picks it, Return takes it and then presses OK.
  xdotool mousemove --window "$(options_window)" 356 87 click 1
  sleep 0.5
  xdotool key --clearmodifiers "$2"
  sleep 0.3
  xdotool key --clearmodifiers Return
  sleep 0.3
  import -window root "$out/options-$1.png"
  xdotool key --clearmodifiers Return
  wait_for 30 options_gone || fail "the Options sheet did not close"
  wait_for 50 capture_on "$1" || fail "no capture process on $1 after the adapter change"
}
choose_adapter wan0 w
choose_adapter "$lab-s" r
before=$(grep -c '^Type of attack: TCP port scanning' "$work/prog/vellox.log")
ip netns exec "$lab-a" nmap -sS -Pn -p 1-100 -T4 "10.200.$n.2" >/dev/null 2>&1
more_scans() { [ "$(grep -c '^Type of attack: TCP port scanning' "$work/prog/vellox.log")" -gt "$before" ]; }
wait_for 30 more_scans || fail "no scan record after the adapter change"
import -window root "$out/adapter-changed.png"
. "$root/scripts/real-display/silent.sh" && silent_checks

# A capture process that dies is told in the log window; the window goes on.
capture=$(pgrep -u "$user" -x vellox-monitor | head -1)
kill -9 "$capture"
capture_ended() { ! pgrep -u "$user" -x vellox-monitor >/dev/null; }
wait_for 20 capture_ended || fail "the killed capture process is still there"
sleep 0.5
import -window root "$out/capture-died.png"
main_shown || fail "the window went with the capture process"

# A system service on the adapter (as root, in the group vellox, with its
# window socket in /run/vellox): OK in Options attaches the window to it
# instead of starting a capture process, and its reports show there.
service_dir=$work/service
mkdir -p "$service_dir" /run/vellox
[ -e "/run/vellox/$lab-s" ] && fail "/run/vellox/$lab-s is taken"
(cd "$service_dir" && exec ip netns exec "$lab-s" setpriv --groups=vellox \
  "$work/prog/vellox-monitor" --interface "$lab-s" --window-socket "/run/vellox/$lab-s") \
  >"$service_dir/out" 2>&1 &
service=$!
pids+=($service)
wait_for 50 test -S "/run/vellox/$lab-s" || fail "the service did not open its window socket"
choose_adapter_again() {
  xdotool windowactivate --sync "$(main_window)" key --clearmodifiers alt+f 2>/dev/null
  sleep 0.3
  xdotool key --clearmodifiers o
  wait_for 50 options_shown || fail "no Options sheet"
  sleep 0.5
  xdotool key --clearmodifiers Return
  wait_for 30 options_gone || fail "the Options sheet did not close"
}
choose_adapter_again
sleep 1
pgrep -u "$user" -x vellox-monitor >/dev/null && fail "a capture process started although the service runs"
before=$(grep -c '^Type of attack: TCP port scanning' "$service_dir/vellox.log" 2>/dev/null || true)
ip netns exec "$lab-a" nmap -sS -Pn -p 1-100 -T4 "10.200.$n.2" >/dev/null 2>&1
service_scans() { [ "$(grep -c '^Type of attack: TCP port scanning' "$service_dir/vellox.log" 2>/dev/null || echo 0)" -gt "${before:-0}" ]; }
wait_for 30 service_scans || fail "no scan record of the service"
sleep 0.5
import -window root "$out/attached.png"

# The close box, with the warning open: the program ends within 2 s.
start=$(date +%s%N)
xdotool windowactivate --sync "$(main_window)" key --clearmodifiers alt+F4 2>/dev/null || true
wait_for 20 vellox_ended || fail "still running 2 s after the close"
echo "closed in $((($(date +%s%N) - start) / 1000000)) ms"
# Started without a session bus, the program had no bus daemon launched for
# it (libdbus would start dbus-launch, whose daemon outlives the program):
# none has the program's home.
for pid in $(pgrep -x dbus-daemon; pgrep -x dbus-launch); do
  if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "HOME=$home"; then
    pids+=("$pid")
    fail "a bus daemon was launched for the program: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
  fi
done
wait_for 20 capture_ended || fail "a capture process outlived the desktop program"
kill -0 "$service" 2>/dev/null || fail "the service went with the window"
kill "$service"
wait_for 20 test ! -e "/run/vellox/$lab-s" || fail "the service left its socket behind"
grep -q 'Type of attack: TCP port scanning' "$work/prog/vellox.log" || fail "no record in vellox.log"
source "$root/scripts/real-display/options.sh" && options_scale_factor_2

# Scenarios of their own, each after the main flow.
source "$root/scripts/real-display/notify.sh" && notify_scenario
echo "OK (screenshots in $out)"
