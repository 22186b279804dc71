# The Process and Netstat pages on the real display, sourced by
# scripts/real-display-check.sh once the main window is up: the normal user
# sees root's processes with their user and command line, Netstat tells a
# loopback listener from one on every address and one on a single address,
# and mouse clicks on the headers sort both lists (PID by number, Protocol
# turned round). The program writes what
# its lists show to $work/lists (VELLOX_LIST_DUMP), with the screen point of
# every heading, so that the clicks hit the headers and the order is read back.
# Uses wait_for, fail, $work, $user, $out, $config, $lab and $n of the main script.

viewers_window() { xdotool search --onlyvisible --name '^Vellox$' 2>/dev/null | head -1; }

# The middle of the heading $2 in the dump $1 ("x y").
viewers_heading() {
  head -1 "$1" | tr '\t' '\n' | sed 's/^# //' | awk -F'@' -v h="$2" '$1 == h { split($2, p, ","); print p[1], p[2] }'
}

# Field $2 (1-based, logical column) of every row of the dump $1.
viewers_column() { tail -n +2 "$1" | cut -f "$2"; }

viewers_click_heading() {
  local at
  at=$(viewers_heading "$1" "$2")
  [ -n "$at" ] || fail "no heading $2 in $1"
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
  sleep 0.5
}

viewers_check() {
  local lists=$work/lists ns=$lab-s process netstat pid_col
  process=$lists/MainProcess.tsv
  netstat=$lists/MainNetstat.tsv
  # Root's processes in the station's namespace: a sleeper and three
  # listeners, on the loopback address, on every address and on one.
  ip netns exec "$ns" sleep 987 &
  pids+=($!)
  ip netns exec "$ns" python3 -c '
import socket, sys, time
held = []
for address, port in (("127.0.0.1", 8631), ("0.0.0.0", 8022), (sys.argv[1], 8080)):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, port))
    s.listen(1)
    held.append(s)
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
u.bind(("0.0.0.0", 8053))
held.append(u)
time.sleep(600)
' "10.200.$n.2" &
  pids+=($!)
  sleep 0.5

  # The Process page (Ctrl+3), read again (F5): root's sleeper is there.
  xdotool windowactivate --sync "$(viewers_window)" key --clearmodifiers ctrl+3 F5 2>/dev/null
  process_lists_sleeper() { grep -qP '^sleep\t.*\troot\t.*\tsleep 987$' "$process" 2>/dev/null; }
  wait_for 50 process_lists_sleeper || fail "the Process page does not list root's sleep 987 for $user"
  grep -qP "\t$user\t" "$process" || fail "the Process page lists none of $user's own processes"
  sleep 0.5
  import -window root "$out/process-page.png"

  # A click on "PID" sorts by number, a second one the other way round.
  pid_col=6
  viewers_click_heading "$process" PID
  viewers_column "$process" $pid_col | sort -n -c || fail "a click on PID did not sort the processes"
  viewers_click_heading "$process" PID
  viewers_column "$process" $pid_col | sort -n -r -c || fail "a second click on PID did not turn the order round"
  import -window root "$out/process-sorted.png"
  # A sleeper's details, opened from the keyboard (type its name, Right, Down): its
  # program file is an em dash for the user, with the reason as its tip.
  xdotool key --clearmodifiers s l e e p Right Down Down Down Down Down
  sleep 0.5
  import -window root "$out/process-details.png"

  # The Netstat page (Ctrl+4): its rows came at start; then a fresh read.
  xdotool key --clearmodifiers ctrl+4
  sleep 0.5
  import -window root "$out/netstat-first-show.png"
  [ "$(tail -n +2 "$netstat" 2>/dev/null | wc -l)" -gt 0 ] || fail "the Netstat page was empty when first shown"
  xdotool key --clearmodifiers F5
  # Root's listeners: their owner is hidden from the user (an em dash).
  netstat_row() { awk -F'\t' -v local="$1" '$1 == "TCP" && $2 ~ local && $4 == "LISTENING" && $5 == "\342\200\224" { found = 1 } END { exit !found }' "$netstat" 2>/dev/null; }
  netstat_lists_them() {
    netstat_row ':8631 [(]this computer only[)]$' && netstat_row ':8022 [(]all addresses[)]$' &&
      netstat_row '^10[.]200[.]'"$n"'[.]2:[^ ]+ [(]this address only[)]$'
  }
  wait_for 50 netstat_lists_them || fail "Netstat does not mark root's listeners by their reach"
  sleep 0.5
  import -window root "$out/netstat-page.png"
  # Protocol twice: UDP rows before TCP rows, which the tables never give.
  viewers_click_heading "$netstat" Protocol
  viewers_column "$netstat" 1 | sort -c || fail "a click on Protocol did not sort the connections"
  viewers_click_heading "$netstat" Protocol
  viewers_column "$netstat" 1 | sort -r -c || fail "a second click on Protocol did not turn the order round"
  [ "$(viewers_column "$netstat" 1 | head -1)" = UDP ] || fail "no UDP row first after sorting down"
  import -window root "$out/netstat-sorted.png"

  # NetstatAutoRefresh on in the profile: a new listener shows up without F5.
  printf 'NetstatAutoRefresh=1\n' >>"$config/Settings"
  ip netns exec "$ns" python3 -c '
import socket, time
s = socket.socket()
s.bind(("127.0.0.1", 8632))
s.listen(1)
time.sleep(600)
' &
  pids+=($!)
  netstat_refreshed() { netstat_row ':8632 [(]this computer only[)]$'; }
  wait_for 60 netstat_refreshed || fail "Netstat did not refresh by itself with NetstatAutoRefresh=1"
  sed -i '/^NetstatAutoRefresh=/d' "$config/Settings"
  xdotool key --clearmodifiers ctrl+1
  echo "viewers: root's processes listed for $user, listeners marked by reach, headers sort"
}
