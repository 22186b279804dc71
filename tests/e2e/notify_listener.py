#!/usr/bin/env python3
"""Stands in for the service manager's notification socket: binds SOCKET,
then keeps every datagram as a line of OUT until a STOPPING=1 or TIMEOUT
seconds; touches OUT.ready once listening.
  notify_listener.py SOCKET OUT TIMEOUT"""
import socket
import sys
import time

path, out, timeout = sys.argv[1], sys.argv[2], float(sys.argv[3])
listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
listener.bind(path)
listener.settimeout(0.1)
open(out + ".ready", "w").close()
deadline = time.time() + timeout
with open(out, "w") as kept:
    while time.time() < deadline:
        try:
            message = listener.recv(4096).decode()
        except socket.timeout:
            continue
        kept.write(message.replace("\n", " ") + "\n")
        kept.flush()
        if "STOPPING=1" in message:
            break
