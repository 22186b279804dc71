# The live half of capture_speed.sh, sourced by it once the veth pair is up
# ($att, $sta, $n, $work, $monitor, $pids from there). Needs trafgen (netsniff-ng).
command -v trafgen >/dev/null || { echo "capture_speed.sh: live needs trafgen (netsniff-ng)" >&2; exit 1; }
live_frames=${VELLOX_BENCH_FRAMES:-3000000}
hex=$(printf '%02x' "$n")
# 60 bytes of UDP from the attacker to another host of the segment.
cat >"$work/short.cfg" <<EOF
{
  0x02, 0x00, 0x0a, 0xc8, 0x$hex, 0x09,
  0x02, 0x00, 0x0a, 0xc8, 0x$hex, 0x01,
  0x08, 0x00,
  0x45, 0x00, 0x00, 0x2e, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11, csumip(14, 33),
  10, 200, $n, 1,
  10, 200, $n, 9,
  0x04, 0x00, 0x00, 0x09, 0x00, 0x1a, 0x00, 0x00,
  fill(0x41, 18)
}
EOF

rx_packets() { ip netns exec "$sta" cat "/sys/class/net/$sta/statistics/rx_packets"; }
# Nanoseconds on a CPU of all the process's threads so far.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{sum += $1} END {printf "%d\n", sum}'; }
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

# One run: starts the capturer (label, then its command line), sends the
# frames, stops it; prints "rate cpu_ns_per_frame seen dropped captured".
live_run() {
  local label=$1 pid c0 c1 a b s e seen dropped captured
  shift
  rm -rf "$work/live" && mkdir -p "$work/live" && cd "$work/live"
  ip netns exec "$sta" "$@" >out 2>err &
  pid=$!
  for _ in $(seq 100); do
    grep -q "listening on\|Allocated 23220 bytes" out err 2>/dev/null && break
    [ "$label" = nothing ] && break
    sleep 0.05
  done
  sleep 0.3
  c0=$(cpu_ns "$pid") a=$(rx_packets) s=$(date +%s.%N)
  ip netns exec "$att" trafgen --dev "$att" --conf "$work/short.cfg" -n "$live_frames" -P 1 >/dev/null 2>&1
  e=$(date +%s.%N)
  sleep 1  # the capturer empties its ring
  b=$(rx_packets) c1=$(cpu_ns "$pid")
  kill -TERM "$pid"
  wait "$pid" || true
  seen=0 dropped=0 captured=0
  case $label in
    tcpdump)
      seen=$(sed -n 's/^\([0-9]*\) packets captured/\1/p' err)
      captured=$(sed -n 's/^\([0-9]*\) packets received by filter/\1/p' err)
      dropped=$(sed -n 's/^\([0-9]*\) packets dropped by kernel/\1/p' err) ;;
    vellox*)
      local stats
      stats=$(grep '"event_type":"stats"' events.json | tail -1)
      seen=$(echo "$stats" | sed -n 's/.*"frames":\([0-9]*\).*/\1/p')
      captured=$(echo "$stats" | sed -n 's/.*"captured":\([0-9]*\).*/\1/p')
      dropped=$(echo "$stats" | sed -n 's/.*"dropped_kernel":\([0-9]*\).*/\1/p') ;;
  esac
  cd "$work"
  local frames=$((b - a)) per=0
  [ "${seen:-0}" -gt 0 ] && per=$(( (c1 - c0) * 1000 / seen ))  # picoseconds
  echo "$(echo "scale=0; $frames / ($e - $s)" | bc -l) $per ${seen:-0} ${dropped:-0} ${captured:-0}"
}

echo "capture_speed.sh live: $live_frames short frames a run over $att -> $sta, three runs each"
capturers=(nothing tcpdump vellox)
[ -n "${VELLOX_BENCH_BEFORE:-}" ] && capturers+=(vellox-before)
declare -A rates cpus
for round in 1 2 3; do
  for who in "${capturers[@]}"; do
    case $who in
      nothing) result=$(live_run nothing sleep 600) ;;
      tcpdump) result=$(live_run tcpdump tcpdump -i "$sta" -w /dev/null) ;;
      vellox) result=$(live_run vellox "$monitor" --interface "$sta" --json events.json) ;;
      vellox-before) result=$(live_run vellox-before "$VELLOX_BENCH_BEFORE" --interface "$sta" --json events.json) ;;
    esac
    read -r rate per seen dropped captured <<<"$result"
    rates[$who]="${rates[$who]:-} $rate"
    cpus[$who]="${cpus[$who]:-} $per"
    line=$(printf '  %-14s round %d: %9d frames/s' "$who" "$round" "$rate")
    if [ "$who" != nothing ]; then
      line+=$(printf ', %6d ns CPU a frame, saw %d, dropped %d' "$((per / 1000))" "$seen" "$dropped")
      # Every frame the kernel took is either seen or counted as dropped.
      # (A frame or two may still lie in a part-filled block at the stop.)
      [ "$((captured - seen - dropped))" -ge 0 ] && [ "$((captured - seen - dropped))" -le 2 ] ||
        line+=" (seen + dropped do not make the $captured captured!)"
      [ "$captured" -ge "$live_frames" ] || line+=" (fewer captured than sent!)"
    fi
    echo "$line"
  done
done
for who in "${capturers[@]}"; do
  # shellcheck disable=SC2086
  rate=$(median ${rates[$who]}) per=$(median ${cpus[$who]})
  printf '%-14s median %9d frames/s' "$who" "$rate"
  [ "$who" != nothing ] && printf ', %6d ns CPU a frame' "$((per / 1000))"
  echo
done
# shellcheck disable=SC2086
t_rate=$(median ${rates[tcpdump]}) t_cpu=$(median ${cpus[tcpdump]})
# shellcheck disable=SC2086
v_rate=$(median ${rates[vellox]}) v_cpu=$(median ${cpus[vellox]})
echo "vellox kernel rate / tcpdump's = $(echo "scale=2; $v_rate / $t_rate" | bc -l) (target >= 1.0)"
[ "$t_cpu" -gt 0 ] && echo "vellox CPU a frame / tcpdump's = $(echo "scale=2; $v_cpu / $t_cpu" | bc -l) (target <= 2)"
