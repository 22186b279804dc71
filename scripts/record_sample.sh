#!/usr/bin/env bash
# Records the sample capture that ships with the project
# (tests/fixtures/sample/attacks.pcap): real tools in two network namespaces
# of our own, captured on the station's side; the attacks over IPv4 first,
# then the same over IPv6. Needs root.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
lab="$repo/tests/e2e/lab.sh"
out=${1:-$repo/tests/fixtures/sample/attacks.pcap}
name=vxrec$$ n=77
[ "$(id -u)" -eq 0 ] || { echo "record_sample.sh: run as root (network namespaces)" >&2; exit 1; }

"$lab" up "$name" "$n"
tmp=$(mktemp -d)
cleanup() { "$lab" down "$name"; rm -rf "$tmp"; }
trap cleanup EXIT

ip netns exec "$name-s" tcpdump -i "$name-s" -U -w "$tmp/sample.pcap" 2>"$tmp/tcpdump.log" &
dump=$!
for _ in $(seq 50); do grep -q listening "$tmp/tcpdump.log" && break; sleep 0.1; done
"$repo/tests/e2e/attacks.sh" "$name" "$n" all
"$repo/tests/e2e/attacks.sh" "$name" "$n" all6
sleep 0.5
kill -INT "$dump"
wait "$dump" || true
mkdir -p "$(dirname "$out")"
cp "$tmp/sample.pcap" "$out"
echo "record_sample.sh: $(tcpdump -r "$out" 2>/dev/null | wc -l) frames in $out ($(stat -c %s "$out") bytes)"
echo "record_sample.sh: station address 02:00:0a:c8:4d:02 (10.200.77.2, fd00:200:77::2)"
