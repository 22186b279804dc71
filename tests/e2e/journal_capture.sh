#!/usr/bin/env bash
# The journal as libsystemd finds it, with a listener of ours in its place:
# in a mount namespace of its own, /run is a fresh tmpfs whose
# systemd/journal/socket a small datagram reader holds, keeping every message
# as it came in DIR/journal.bin (each followed by a line "--- end ---").
#   unshare --mount journal_capture.sh DIR EXPECTED -- COMMAND...
# Runs COMMAND in DIR, waits (bounded) for EXPECTED messages, then stops.
set -euo pipefail
dir=$1 expected=$2
shift 3
mount --make-rprivate /
mount -t tmpfs tmpfs /run
mkdir -p /run/systemd/journal
python3 - "$dir/journal.bin" "$expected" <<'PY' &
import socket, sys, time
out, expected = sys.argv[1], int(sys.argv[2])
listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
listener.bind("/run/systemd/journal/socket")
listener.settimeout(0.2)
open(out + ".ready", "w").close()
seen, deadline = 0, time.time() + 20
with open(out, "wb") as kept:
    while seen < expected and time.time() < deadline:
        try:
            message = listener.recv(1 << 20)
        except socket.timeout:
            continue
        kept.write(message + b"\n--- end ---\n")
        kept.flush()
        seen += 1
PY
reader=$!
for _ in $(seq 100); do [ -e "$dir/journal.bin.ready" ] && break; sleep 0.05; done
status=0
(cd "$dir" && "$@" >"$dir/stdout" 2>"$dir/stderr") || status=$?
wait "$reader" || true
exit "$status"
