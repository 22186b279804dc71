#!/usr/bin/env bash
# A two-host network of our own: namespaces NAME-a (attacker, 10.200.N.1 and
# fd00:200:N::1) and NAME-s (station, 10.200.N.2 and fd00:200:N::2) joined by a
# veth pair NAME-a / NAME-s with fixed hardware addresses 02:00:0a:c8:NN:01 and
# 02:00:0a:c8:NN:02 (NN = N in hex).
# Offloading stays as the kernel sets it, so large segments appear on the link.
#   lab.sh up NAME N      creates it (removing a leftover of the same name first)
#   lab.sh relink NAME N  makes the pair again in the namespaces (after an `ip link del`)
#   lab.sh down NAME      removes it
set -euo pipefail

up() {
  local name=$1 n=$2
  down "$name"
  ip netns add "$name-a"
  ip netns add "$name-s"
  for side in a s; do ip -n "$name-$side" link set lo up; done
  pair "$name" "$n"
}

pair() {
  local name=$1 n=$2 hex
  hex=$(printf '%02x' "$n")
  ip link add "$name-a" type veth peer name "$name-s"
  ip link set "$name-a" netns "$name-a"
  ip link set "$name-s" netns "$name-s"
  ip -n "$name-a" link set "$name-a" address "02:00:0a:c8:$hex:01"
  ip -n "$name-s" link set "$name-s" address "02:00:0a:c8:$hex:02"
  ip -n "$name-a" addr add "10.200.$n.1/24" dev "$name-a"
  ip -n "$name-s" addr add "10.200.$n.2/24" dev "$name-s"
  # No duplicate detection: the addresses are usable at once.
  ip -n "$name-a" addr add "fd00:200:$n::1/64" dev "$name-a" nodad
  ip -n "$name-s" addr add "fd00:200:$n::2/64" dev "$name-s" nodad
  for side in a s; do ip -n "$name-$side" link set "$name-$side" up; done
}

down() {
  local name=$1 side pid
  for side in a s; do
    if ip netns list | grep -qw "$name-$side"; then
      # Whatever still runs in the namespace ends with it.
      for pid in $(ip netns pids "$name-$side" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
      ip netns del "$name-$side" 2>/dev/null || true
    fi
    # A pair left in the root namespace by a run that stopped half way.
    ip link del "$name-$side" 2>/dev/null || true
  done
}

# Waits (at most ~5 s) until NAMESPACE has a listener on PROTO (tcp|udp) PORT.
wait_listener() {
  local ns=$1 proto=$2 port=$3 flag=-tln i
  [ "$proto" = udp ] && flag=-uln
  for i in $(seq 50); do
    ip netns exec "$ns" ss "$flag" 2>/dev/null | awk '{print $4}' | grep -q ":$port\$" && return 0
    sleep 0.1
  done
  echo "lab: no $proto listener on $port in $ns" >&2
  return 1
}

case "${1:-}" in
  up) up "$2" "$3" ;;
  relink) pair "$2" "$3" ;;
  down) down "$2" ;;
  wait) wait_listener "$2" "$3" "$4" ;;
  *) echo "usage: lab.sh up NAME N | relink NAME N | down NAME | wait NAMESPACE tcp|udp PORT" >&2; exit 2 ;;
esac
