#!/usr/bin/env bash
# Real tools against the station of a lab network (tests/e2e/lab.sh): ordinary
# traffic first (ICMP, an HTTP download, DNS-like UDP), then a SYN scan and a
# connect scan of closed ports, nmap's NetBus probes against a listener that
# answers "NetBus 1.70\r", and nmap's Back Orifice probes against a UDP
# listener on 31337; the same over IPv6 (scans6, netbus6, backorifice6), and
# the scans that hide their SYNs: a connect scan with ECN on (ecn), SYN+ECE
# probes (synece) and fragmented probes (fragments; nmap cannot fragment IPv6).
# "flood" is a SYN flood from spoofed sources against a closed port (5,000
# SYNs at about 1,000 a second; the station's resets go out by a default
# route towards the attacker) with a real connect scan in its middle. Every
# packet stays inside the two namespaces.
#   attacks.sh NAME N [ordinary|scans|netbus|backorifice|bulk|scans6|netbus6|
#                      backorifice6|ecn|synece|fragments|flood|all|all6]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
name=$1 n=$2 what=${3:-all}
att="$name-a" sta="$name-s"
attacker="10.200.$n.1" station="10.200.$n.2"
attacker6="fd00:200:$n::1" station6="fd00:200:$n::2"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

in_att() { ip netns exec "$att" "$@"; }
in_sta() { ip netns exec "$sta" "$@"; }
nmap_opts=(-n -Pn --max-retries 1 --host-timeout 60s)

ordinary() {
  in_sta ping -c 3 -i 0.2 -W 1 "$attacker" >/dev/null
  mkdir -p "$work/www"
  head -c 400000 /dev/urandom >"$work/www/update.bin"
  in_att python3 -m http.server 8080 --bind "$attacker" --directory "$work/www" >/dev/null 2>&1 &
  pids+=($!)
  "$here/lab.sh" wait "$att" tcp 8080
  in_sta curl -s -o /dev/null --max-time 10 "http://$attacker:8080/update.bin"
  in_att socat -u "UDP-RECV:53,bind=$attacker" /dev/null &
  pids+=($!)
  "$here/lab.sh" wait "$att" udp 53
  in_sta dig @"$attacker" www.example.org +tries=1 +time=1 >/dev/null 2>&1 || true
}

scans() {
  in_att nmap "${nmap_opts[@]}" -sS -p 1000-1040 "$station" >/dev/null
  in_att nmap "${nmap_opts[@]}" -sT -p 2000-2040 "$station" >/dev/null
}

netbus() {
  in_sta ncat -l -k "$station" 12345 --sh-exec "printf 'NetBus 1.70\r'; sleep 1" >/dev/null 2>&1 &
  pids+=($!)
  "$here/lab.sh" wait "$sta" tcp 12345
  in_att nmap "${nmap_opts[@]}" -sV -p 12345 --script netbus-version,netbus-info "$station" >/dev/null 2>&1
}

flood() {
  in_sta ip route replace default via "$attacker"
  in_att hping3 -q -S -p 81 --rand-source -i u1000 -c 5000 "$station" >/dev/null 2>&1 &
  local flooding=$!
  pids+=("$flooding")
  sleep 1.5
  in_att nmap "${nmap_opts[@]}" -sT -p 2000-2040 "$station" >/dev/null
  wait "$flooding" || true
}

backorifice() {
  in_sta socat -u "UDP-RECV:31337,bind=$station" /dev/null &
  pids+=($!)
  "$here/lab.sh" wait "$sta" udp 31337
  printf 'secret\nletmein\n' >"$work/passwords"
  in_att nmap "${nmap_opts[@]}" -sU -sV --version-intensity 0 -p 31337 --script backorifice-info,backorifice-brute \
    --script-args "passdb=$work/passwords,unpwdb.timelimit=5s" "$station" >/dev/null
}

scans6() {
  in_att nmap -6 "${nmap_opts[@]}" -sS -p 1000-1040 "$station6" >/dev/null
  in_att nmap -6 "${nmap_opts[@]}" -sT -p 2000-2040 "$station6" >/dev/null
}

netbus6() {
  in_sta ncat -6 -l -k "$station6" 12345 --sh-exec "printf 'NetBus 1.70\r'; sleep 1" >/dev/null 2>&1 &
  pids+=($!)
  "$here/lab.sh" wait "$sta" tcp 12345
  in_att nmap -6 "${nmap_opts[@]}" -sV -p 12345 --script netbus-version,netbus-info "$station6" >/dev/null 2>&1
}

backorifice6() {
  in_sta socat -u "UDP6-RECV:31337,bind=[$station6]" /dev/null &
  pids+=($!)
  "$here/lab.sh" wait "$sta" udp 31337
  printf 'secret\nletmein\n' >"$work/passwords"
  in_att nmap -6 "${nmap_opts[@]}" -sU -sV --version-intensity 0 -p 31337 --script backorifice-info,backorifice-brute \
    --script-args "passdb=$work/passwords,unpwdb.timelimit=5s" "$station6" >/dev/null
}

# A connect scan from a stack with ECN on: every SYN carries ECE and CWR.
ecn() {
  in_att sysctl -qw net.ipv4.tcp_ecn=1
  in_att nmap "${nmap_opts[@]}" -sT -p 2000-2040 "$station" >/dev/null
  in_att sysctl -qw net.ipv4.tcp_ecn=2
}

synece() {
  in_att nmap "${nmap_opts[@]}" -sS --scanflags SYNECE -p 1000-1040 "$station" >/dev/null
}

fragments() {
  in_att nmap "${nmap_opts[@]}" -sS -f -p 1000-1040 "$station" >/dev/null
}

# A bulk download of a few hundred megabytes: large segments with offloading on.
bulk() {
  in_att sh -c "head -c 300000000 /dev/zero | ncat -l --send-only $attacker 9000" &
  pids+=($!)
  "$here/lab.sh" wait "$att" tcp 9000
  in_sta ncat --recv-only "$attacker" 9000 >/dev/null
}

case "$what" in
  ordinary | scans | netbus | backorifice | bulk | scans6 | netbus6 | backorifice6 | ecn | synece | \
    fragments | flood) "$what" ;;
  all) ordinary; scans; netbus; backorifice ;;
  all6) scans6; netbus6; backorifice6 ;;
  *) echo "attacks.sh: unknown part $what" >&2; exit 2 ;;
esac
