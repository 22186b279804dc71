#!/usr/bin/env bash
# How a fleet collects events: a local rsyslog takes syslog(3) messages on
# /dev/log and forwards them over TCP to a second rsyslog, which stores each
# message as it came. Both run here with configurations of their own, in a
# network and mount namespace of their own (loopback only; /dev/log and the
# journal's socket are ours alone), so the machine's logging is never touched.
#   unshare --net --mount syslog_forward.sh DIR EXPECTED -- COMMAND...
# Runs COMMAND with DIR as its current folder, waits (bounded) until the
# receiver holds EXPECTED messages of Vellox in DIR/received.log, then stops
# both instances. EXPECTED "none": no syslog runs at all.
set -euo pipefail
dir=$1 expected=$2
shift 3
port=10514

source "$(dirname "$0")/own_dev_log.sh"

if [ "$expected" = none ]; then
  (cd "$dir" && exec "$@" >"$dir/stdout" 2>"$dir/stderr")
  exit
fi

cat >"$dir/receiver.conf" <<CONF
global(workDirectory="$dir/receiver")
module(load="imtcp")
input(type="imtcp" address="127.0.0.1" port="$port")
template(name="fields" type="string" string="%app-name% %structured-data% %msg%\n")
*.* action(type="omfile" file="$dir/received.log" template="fields")
CONF
cat >"$dir/sender.conf" <<CONF
global(workDirectory="$dir/sender")
module(load="imuxsock" SysSock.Use="off")
input(type="imuxsock" Socket="/dev/log" CreatePath="on")
# The message starts with its structured data: RFC 5424 puts it in the
# header, where the receiver's parser takes it apart.
template(name="rfc5424" type="string"
         string="<%pri%>1 %timestamp:::date-rfc3339% %hostname% %app-name% %procid% - %msg:2:\$%\n")
*.* action(type="omfwd" target="127.0.0.1" port="$port" protocol="tcp" template="rfc5424"
           action.resumeRetryCount="-1" queue.type="LinkedList")
CONF

rsyslogd -n -f "$dir/receiver.conf" -i "$dir/receiver.pid" 2>"$dir/receiver.err" &
receiver=$!
for _ in $(seq 100); do
  (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break
  sleep 0.05
done
rsyslogd -n -f "$dir/sender.conf" -i "$dir/sender.pid" 2>"$dir/sender.err" &
sender=$!
for _ in $(seq 100); do [ -S /dev/log ] && break; sleep 0.05; done

status=0
(cd "$dir" && "$@" >"$dir/stdout" 2>"$dir/stderr") || status=$?

count() { grep -c 'vellox@32473' "$dir/received.log" 2>/dev/null || true; }
for _ in $(seq 200); do
  [ "$(count)" -ge "$expected" ] && break
  sleep 0.05
done
kill "$sender" "$receiver" 2>/dev/null || true
wait "$sender" "$receiver" 2>/dev/null || true
exit "$status"
