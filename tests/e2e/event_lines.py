#!/usr/bin/env python3
"""Checks a file of JSON event lines: every line parses, is an object and
carries the fields of its event type. Prints one tab-separated line per
attack (signature, hacker_ip, hacker_name, src_port, dest_port) so the test
can compare them with the text reports; exits 1 naming the first bad line."""
import json
import sys

ALERT = ["timestamp", "event_type", "src_ip", "src_port", "dest_ip", "dest_port",
         "proto", "direction", "alert", "host", "hacker_ip", "hacker_name"]

with open(sys.argv[1], "rb") as events:
    for number, raw in enumerate(events, 1):
        try:
            event = json.loads(raw.decode("utf-8"))
            if not isinstance(event, dict):
                raise ValueError("not an object")
            if event.get("event_type") == "alert":
                missing = [f for f in ALERT if f not in event]
                missing += ["alert." + f for f in ("signature", "category")
                            if f not in event.get("alert", {})]
                if missing:
                    raise ValueError("missing " + ", ".join(missing))
                print("\t".join(str(v) for v in (
                    event["alert"]["signature"], event["hacker_ip"], event["hacker_name"],
                    event["src_port"], event["dest_port"])))
        except (ValueError, UnicodeDecodeError) as error:
            print(f"line {number}: {error}: {raw[:200]!r}", file=sys.stderr)
            sys.exit(1)
