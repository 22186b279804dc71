#!/usr/bin/env bash
# Delivery to a central rsyslog over RELP with the shipped configuration
# (resources/rsyslog.d/60-vellox-relp.conf): a local rsyslog takes the
# monitor's syslog(3) messages on /dev/log and forwards them with it to a
# second rsyslog, the collector, which is killed part way and started again.
# Both run in a network and mount namespace of their own (loopback only;
# /dev/log is ours alone), so the machine's logging is never touched.
#   unshare --net --mount relp_forward.sh DIR SHIPPED EXPECTED -- COMMAND...
# Runs COMMAND in DIR; once the collector holds a few messages it hangs for
# half a second and is killed, and a second later started again; then waits (bounded) until it
# holds EXPECTED messages of Vellox in DIR/received.log.
set -euo pipefail
dir=$1 shipped=$2 expected=$3
shift 4
port=2514

source "$(dirname "$0")/own_dev_log.sh"

cat >"$dir/receiver.conf" <<CONF
global(workDirectory="$dir/receiver")
module(load="imrelp")
input(type="imrelp" port="$port")
template(name="fields" type="string"
         string="%syslogfacility-text% %app-name% %structured-data% %msg%\n")
*.* action(type="omfile" file="$dir/received.log" template="fields")
CONF
sed "s/collector.example.net/127.0.0.1/" "$shipped" >"$dir/shipped.conf"
cat >"$dir/sender.conf" <<CONF
global(workDirectory="$dir/sender")
module(load="imuxsock" SysSock.Use="off")
input(type="imuxsock" Socket="/dev/log" CreatePath="on" RateLimit.Interval="0")
include(file="$dir/shipped.conf")
CONF

start_receiver() {
  rsyslogd -n -f "$dir/receiver.conf" -i "$dir/receiver.pid" 2>>"$dir/receiver.err" &
  receiver=$!
  for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && return
    sleep 0.05
  done
}
count() { grep -c 'vellox@32473' "$dir/received.log" 2>/dev/null || true; }

start_receiver
rsyslogd -n -f "$dir/sender.conf" -i "$dir/sender.pid" 2>"$dir/sender.err" &
sender=$!
for _ in $(seq 100); do [ -S /dev/log ] && break; sleep 0.05; done

(cd "$dir" && exec "$@" >"$dir/stdout" 2>"$dir/stderr") &
command=$!
for _ in $(seq 200); do [ "$(count)" -ge 50 ] && break; sleep 0.02; done
# Hung first, so that messages pile up unread in its socket, then gone: what
# the network took but the collector never stored must come again.
kill -STOP "$receiver"
sleep 0.5
kill -KILL "$receiver"
wait "$receiver" 2>/dev/null || true
echo "killed at $(count)" >"$dir/restart.log"
sleep 1
start_receiver
status=0
wait "$command" || status=$?
for _ in $(seq 600); do
  [ "$(count)" -ge "$expected" ] && break
  sleep 0.05
done
sleep 0.5  # anything beyond the expected (a message sent twice) arrives too
kill "$sender" "$receiver" 2>/dev/null || true
wait "$sender" "$receiver" 2>/dev/null || true
exit "$status"
