#!/usr/bin/env bash
# How fast vellox-monitor captures and plays captures compared with tcpdump.
#   bench/capture_speed.sh [replay|live|both] [BUILD_DIR]   (default: both)
#
# live: short frames (60 bytes, for another host of the segment, so that the
# kernel's own work is small and the capture's cost shows) sent at full speed
# by trafgen over a veth pair of our own, three runs of each in turns: with
# nothing attached, with tcpdump -w /dev/null attached and with vellox-monitor
# attached (and with VELLOX_BENCH_BEFORE=PROGRAM, another vellox-monitor, say
# an earlier build). Per run: the rate the station's kernel took the frames
# at, the capturer's CPU per frame it saw, and what it says it lost, checked
# against the frames sent. Medians of the three. Targets: vellox's kernel
# rate >= 1.0 x tcpdump's, CPU per frame <= 2 x tcpdump's, drops counted.
#
# replay:
# Records a chunk of real mixed traffic in two network namespaces of our own
# (ICMP flood, a bulk download, many short HTTP fetches, DNS-like queries, a
# connect scan, the NetBus and Back Orifice probes), repeats it into one pcap
# of at least a million frames, then times in one run
#   vellox-monitor --read FILE --station MAC   and   tcpdump -r FILE -w /dev/null
# (three runs each, in turns, the medians; VELLOX_BENCH_BEFORE=PROGRAM times
# another vellox-monitor beside them), vellox-monitor with every output on
# (text lines, vellox.log and --json). Needs root. Targets: >= 3.0 x
# tcpdump's rate with nothing to report, >= 0.9 x with about one report per
# 150 frames. BUILD_DIR: default build/normal, then build.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
lab="$repo/tests/e2e/lab.sh"
mode=both
case "${1:-}" in replay | live | both) mode=$1; shift ;; esac
monitor=""
for dir in "${1:-}" "$repo/build/normal" "$repo/build"; do
  [ -n "$dir" ] && [ -x "$dir/src/app/vellox-monitor" ] && { monitor=$(realpath "$dir/src/app/vellox-monitor"); break; }
done
[ -n "$monitor" ] || { echo "capture_speed.sh: build vellox-monitor first" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "capture_speed.sh: run as root (network namespaces)" >&2; exit 1; }

name=vxb$$ n=90 station_mac=02:00:0a:c8:5a:02
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$lab" down "$name"
  rm -rf "$work"
}
trap cleanup EXIT
"$lab" up "$name" "$n"
att="$name-a" sta="$name-s" attacker="10.200.$n.1" station="10.200.$n.2"

[ "$mode" != replay ] && . "$repo/bench/capture_speed_live.sh"
[ "$mode" = live ] && exit 0

echo "capture_speed.sh: recording a chunk of mixed traffic"
ip netns exec "$sta" tcpdump -i "$sta" -s 1514 -U -w "$work/chunk.pcap" 2>"$work/tcpdump.log" &
dump=$!
for _ in $(seq 50); do grep -q listening "$work/tcpdump.log" && break; sleep 0.1; done

mkdir -p "$work/www"
head -c 2000 /dev/urandom >"$work/www/small.html"
ip netns exec "$att" python3 -m http.server 8080 --bind "$attacker" --directory "$work/www" >/dev/null 2>&1 &
pids+=($!)
"$lab" wait "$att" tcp 8080
ip netns exec "$att" socat -u "UDP-RECV:53,bind=$attacker" /dev/null &
pids+=($!)
ip netns exec "$sta" ping -f -c 30000 -s 120 "$attacker" >/dev/null
for _ in $(seq 150); do echo "url = \"http://$attacker:8080/small.html\""; echo "output = /dev/null"; done >"$work/urls"
ip netns exec "$sta" curl -s --no-progress-meter --parallel --parallel-max 8 -K "$work/urls"
# Queries nobody answers: sent side by side so that their time-outs overlap.
seq 40 | xargs -P 40 -I{} ip netns exec "$sta" dig @"$attacker" "host{}.example.org" +tries=1 +time=1 >/dev/null 2>&1 || true
head -c 40000000 /dev/zero >"$work/www/bulk.bin"
ip netns exec "$sta" curl -s -o /dev/null "http://$attacker:8080/bulk.bin"
# A connect scan of 460 ports: about one report per 150 frames in the whole.
ip netns exec "$att" nmap -n -Pn -sT -p 3000-3459 "$station" >/dev/null
"$repo/tests/e2e/attacks.sh" "$name" "$n" netbus
sleep 0.5
kill -INT "$dump"; wait "$dump" || true

# Repeat the chunk: every copy after the first without its 24-byte file header.
chunk_frames=$(tcpdump -r "$work/chunk.pcap" 2>/dev/null | wc -l)
copies=$(( (1000000 + chunk_frames - 1) / chunk_frames ))
cp "$work/chunk.pcap" "$work/large.pcap"
for _ in $(seq 2 "$copies"); do tail -c +25 "$work/chunk.pcap" >>"$work/large.pcap"; done
frames=$((chunk_frames * copies))
echo "capture_speed.sh: $chunk_frames frames a chunk, $copies copies: $frames frames, $(($(stat -c %s "$work/large.pcap") / 1000000)) MB"

# Wall-clock seconds of one run of a command.
took() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
smaller() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" -eq 1 ]; then echo "$2"; else echo "$1"; fi; }
[ -n "${VELLOX_BENCH_KEEP:-}" ] && cp "$work/large.pcap" "$VELLOX_BENCH_KEEP"
# The same frames without the attacks: what the loop and the rules cost
# when nothing is reported (every report writes to the log file and the screen).
tcpdump -r "$work/large.pcap" -w "$work/quiet.pcap" 'not (tcp portrange 3000-3459 or tcp port 12345)' 2>/dev/null
mkdir -p "$work/run" && cd "$work/run"
# A profile of the run's own that shows every report (no report limit), so
# the capture with attacks costs what each of its reports costs.
export XDG_CONFIG_HOME="$work/run/config"
mkdir -p "$XDG_CONFIG_HOME/Brisovan Corp./Vellox"
echo "ReportLimit=0" >"$XDG_CONFIG_HOME/Brisovan Corp./Vellox/Settings"

rate() { echo "scale=0; $2 / $1" | bc -l; }
median3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
measure() {
  local file=$1 label=$2 target=$3 frames vellox=() tcpdump=() before=() reports v t b
  frames=$(tcpdump -r "$file" 2>/dev/null | wc -l)
  cat "$file" >/dev/null  # into the page cache for both
  # Three runs each, in turns, so that a burst of load on the machine hits
  # all alike; the medians.
  for _ in 1 2 3; do
    rm -f vellox.log events.json
    vellox+=("$(took "$monitor" --read "$file" --station "$station_mac" --json events.json)")
    tcpdump+=("$(took tcpdump -r "$file" -w /dev/null)")
    if [ -n "${VELLOX_BENCH_BEFORE:-}" ]; then
      rm -f vellox.log events.json
      before+=("$(took "$VELLOX_BENCH_BEFORE" --read "$file" --station "$station_mac" --json events.json)")
    fi
  done
  v=$(median3 "${vellox[@]}") t=$(median3 "${tcpdump[@]}")
  rm -f vellox.log events.json
  reports=$("$monitor" --read "$file" --station "$station_mac" --json events.json | grep -c '^Type of attack' || true)
  [ "$(grep -c '^Type of attack' vellox.log 2>/dev/null || echo 0)" -eq "$reports" ] || echo "  vellox.log does not hold every report!"
  [ "$(wc -l <events.json 2>/dev/null || echo 0)" -eq "$((reports + 1))" ] || echo "  events.json does not hold every report!"
  rm -f vellox.log events.json
  if [ "$reports" -gt 0 ]; then
    echo "$label: $frames frames, $reports reports (one per $((frames / reports)) frames)"
  else
    echo "$label: $frames frames, no reports"
  fi
  printf '  vellox-monitor --read: %8.3f s  %10d frames/s  (runs: %s)\n' "$v" "$(rate "$v" "$frames")" "${vellox[*]}"
  printf '  tcpdump -r -w null:    %8.3f s  %10d frames/s  (runs: %s)\n' "$t" "$(rate "$t" "$frames")" "${tcpdump[*]}"
  if [ -n "${VELLOX_BENCH_BEFORE:-}" ]; then
    b=$(median3 "${before[@]}")
    printf '  the other vellox:      %8.3f s  %10d frames/s  (%s x tcpdump)\n' "$b" "$(rate "$b" "$frames")" "$(echo "scale=2; $t / $b" | bc -l)"
  fi
  echo "  vellox rate / tcpdump rate = $(echo "scale=2; $t / $v" | bc -l) (target >= $target)"
}
measure "$work/large.pcap" "mixed traffic with attacks" 0.9
measure "$work/quiet.pcap" "the same without the attacks" 3.0

# Every report shown at one report per 6 frames: the recorded traffic with a
# refused connection request (SYN, then the station's RST/ACK, each from a
# new source port) after every four of its frames, a million frames in all,
# played with every output on and no report limit.
measure_reports() {
  python3 "$repo/bench/report_mix.py" "$work/chunk.pcap" "$work/reports.pcap" \
    "$station_mac" "$attacker" "$station" 6 1000000
  measure "$work/reports.pcap" "every report shown, one per 6 frames" 1.0
}
measure_reports
