#!/usr/bin/env bash
# Soak under attack traffic (root). vellox-monitor watches the station side of
# a lab network (tests/e2e/lab.sh, lab numbers 200 and up so that the e2e
# suites may run beside it) while the attacker side sends, for SOAK_SECONDS:
#   syn   a SYN flood with random spoofed sources (hping3) at a listening port
#   udp   a flood of random payloads at ever other ports, spoofed sources
#   mix   bulk TCP transfers, nmap SYN scans of closed ports and Back Orifice
#         probes, round after round
# Every packet stays inside the two namespaces: the station has no route for
# spoofed sources, so nothing it sends leaves the lab.
# Per scenario: resident memory every 5 s, the reports by type, the exit code,
# and for mix the scanned rounds and the Back Orifice answer sets per peer and
# 10-second window (at most one may go).
#   bench/soak.sh BUILD_DIR [syn|udp|mix|all]     (all runs the three side by side)
# Environment: SOAK_SECONDS (300), SOAK_OUT (results folder, default a new one
# in /tmp), SOAK_PROGRAM=desktop to soak the desktop program instead of
# vellox-monitor (labs 203-205): on an Xvfb display of its own, its work
# folder and adapter preset and the attack warning off, the "System tray not
# loaded" box answered; a screen dump every 5 s shows whether the window
# still changes (its status-bar clock ticks every second).
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: soak.sh BUILD_DIR [syn|udp|mix|all]}" && pwd)
what=${2:-all}
seconds=${SOAK_SECONDS:-300}
out=${SOAK_OUT:-$(mktemp -d /tmp/vellox-soak-XXXXXX)}
program=${SOAK_PROGRAM:-monitor}
monitor="$build/src/app/vellox-monitor"
[ "$program" = desktop ] && monitor="$build/src/app/vellox"
lab="$repo/tests/e2e/lab.sh"
[ "$(id -u)" = 0 ] || { echo "soak.sh: needs root (network namespaces)"; exit 2; }
[ -x "$monitor" ] || { echo "soak.sh: no $monitor"; exit 2; }
for tool in hping3 nmap ncat tcpdump; do
  command -v "$tool" >/dev/null || { echo "soak.sh: $tool is missing"; exit 2; }
done
mkdir -p "$out"

# The attacker's traffic of one scenario; ends by itself after $seconds.
traffic() {
  local scenario=$1 name=$2 n=$3 dir=$4
  local att="$name-a" sta="$name-s" station="10.200.$n.2" attacker="10.200.$n.1"
  local until=$((SECONDS + seconds)) round=0
  case "$scenario" in
    syn)
      ip netns exec "$sta" ncat -l -k "$station" 8080 >/dev/null 2>&1 &
      local listener=$!
      timeout "$seconds" ip netns exec "$att" hping3 -q -S --flood --rand-source -p 8080 "$station" \
        >"$dir/hping3.log" 2>&1
      kill "$listener" 2>/dev/null
      ;;
    udp)
      head -c 1400 /dev/urandom >"$dir/payload"
      timeout "$seconds" ip netns exec "$att" hping3 -q --udp --flood --rand-source \
        -d 1200 -E "$dir/payload" -p ++1 "$station" >"$dir/hping3.log" 2>&1
      ;;
    mix)
      ip netns exec "$sta" socat -u "UDP-RECV:31337,bind=$station" /dev/null &
      local bo=$!
      ip netns exec "$att" tcpdump -q -n -i "$att" -w "$dir/answers.pcap" \
        "udp and src host $station" >/dev/null 2>&1 &
      local dump=$!
      while [ $SECONDS -lt $until ]; do
        round=$((round + 1))
        ip netns exec "$att" sh -c "head -c 200000000 /dev/zero | ncat -l --send-only $attacker 9000" &
        local sender=$!
        "$lab" wait "$att" tcp 9000 >/dev/null 2>&1 &&
          timeout 60 ip netns exec "$sta" ncat --recv-only "$attacker" 9000 >/dev/null 2>&1
        kill "$sender" 2>/dev/null
        local first=$((1000 + (round % 50) * 20))
        timeout 60 ip netns exec "$att" nmap -n -Pn --max-retries 1 -sS -p "$first-$((first + 19))" \
          "$station" >/dev/null 2>&1 && echo "$round $first $((first + 19))" >>"$dir/scans"
        for i in 1 2 3; do
          timeout 20 ip netns exec "$att" nmap -n -Pn -sU -p 31337 --script backorifice-info \
            "$station" >/dev/null 2>&1
        done
      done
      kill "$bo" 2>/dev/null
      sleep 1
      kill "$dump" 2>/dev/null
      ;;
  esac
  wait 2>/dev/null
}

scenario() {
  local scenario=$1 n=$2 name="vxs$2" dir="$out/$1"
  mkdir -p "$dir/config/Brisovan Corp./Vellox" "$dir/run"
  printf 'AnswerMode=0\n' >"$dir/config/Brisovan Corp./Vellox/Advanced"
  "$lab" up "$name" "$n" || { echo "$scenario: lab failed" >"$dir/summary"; return 1; }
  local log="$dir/run/stdout"
  local xvfb=""
  if [ "$program" = desktop ]; then
    # Its own work folder and adapter, so that no first-start sheet opens;
    # its own TMPDIR, so that its single-instance socket meets no other copy.
    printf 'Location=%s\nAdapterName=%s\nWarningNotShow=1\n' "$dir/run" "$name-s" \
      >"$dir/config/Brisovan Corp./Vellox/Settings"
    log="$dir/run/vellox.log"
    export DISPLAY=":$n"
    Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
    xvfb=$!
    sleep 1
    (cd "$dir/run" && exec ip netns exec "$name-s" env XDG_CONFIG_HOME="$dir/config" \
      DISPLAY="$DISPLAY" TMPDIR="$dir/run" "$monitor" >stdout 2>stderr) &
    local box="" i
    for i in $(seq 50); do box=$(xdotool search --name '^Vellox$' 2>/dev/null | head -n 1); [ -n "$box" ] && break; sleep 0.1; done
    sleep 0.5
    [ -n "$box" ] && xdotool key --window "$box" Return 2>/dev/null
    sleep 1
  else
    (cd "$dir/run" && exec ip netns exec "$name-s" env XDG_CONFIG_HOME="$dir/config" \
      "$monitor" --interface "$name-s" >stdout 2>stderr) &
  fi
  local pid=$!
  for i in $(seq 100); do grep -q 'Allocated' "$dir/run/stdout" 2>/dev/null && break; sleep 0.1; done
  local start=$SECONDS
  traffic "$scenario" "$name" "$n" "$dir" &
  local sender=$!
  : >"$dir/rss"
  local previous="" still=0 dumps=0 shot
  while kill -0 "$sender" 2>/dev/null; do
    echo "$((SECONDS - start)) $(awk '/^VmRSS:/ {print $2}' /proc/$pid/status 2>/dev/null)" >>"$dir/rss"
    if [ -n "$xvfb" ]; then
      shot=$(xwd -root -silent 2>/dev/null | md5sum)
      dumps=$((dumps + 1))
      [ "$shot" = "$previous" ] && still=$((still + 1))
      previous=$shot
    fi
    sleep 5
  done
  wait "$sender"
  sleep 1
  kill -TERM "$pid" 2>/dev/null
  local code=timeout
  for i in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid"; else wait "$pid"; code=$?; fi
  "$lab" down "$name"
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  {
    echo "== $scenario: $((SECONDS - start)) s, exit code $code"
    awk 'NR == 1 {f = $2} $1 >= 60 && (min == "" || $2 < min) {min = $2} $1 >= 60 && $2 > max {max = $2}
         {last = $2} END {printf "rss kB: first %s, after 60 s min %s max %s, last %s\n", f, min, max, last}' \
      "$dir/rss"
    echo "reports:"
    grep -a '^Type of attack' "$log" 2>/dev/null | tr -d '\r' | sort | uniq -c || echo "   none"
    echo "other output lines: $(grep -v -c -E '^(Type of attack|Time|Hacker IP|Ports):|^-+$' "$dir/run/stdout")"
    [ -s "$dir/run/stderr" ] && { echo "stderr:"; head -n 5 "$dir/run/stderr"; }
    [ -n "$xvfb" ] && echo "screen dumps: $dumps, unchanged since the one before: $still"
    [ -f "$dir/hping3.log" ] && grep -h 'packets' "$dir/hping3.log" | head -n 2
    if [ "$scenario" = mix ]; then
      echo "scan rounds: $(wc -l <"$dir/scans" 2>/dev/null || echo 0) (an nmap SYN scan keeps one source port, so one report each)"
      echo "Back Orifice answer datagrams: $(tcpdump -n -r "$dir/answers.pcap" 2>/dev/null | wc -l)"
      echo "most answer datagrams in one 10-second window: $(tcpdump -n -tt -r "$dir/answers.pcap" 2>/dev/null |
        awk '{w = int($1 / 10); c[w]++} END {m = 0; for (k in c) if (c[k] > m) m = c[k]; print m}') (one set = 3)"
    fi
  } >"$dir/summary"
  cat "$dir/summary"
}

base=200
[ "$program" = desktop ] && base=203
case "$what" in
  syn) scenario syn $base ;;
  udp) scenario udp $((base + 1)) ;;
  mix) scenario mix $((base + 2)) ;;
  all)
    scenario syn $base & scenario udp $((base + 1)) & scenario mix $((base + 2)) &
    wait
    ;;
  *) echo "soak.sh: unknown scenario $what"; exit 2 ;;
esac
echo "soak.sh: results in $out"
