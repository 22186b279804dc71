#!/usr/bin/env python3
"""Checks a file of JSON event lines: every line parses and validates against
the event schema. Prints one tab-separated line per alert:
  attack  signature hacker_ip hacker_name src_ip src_port dest_ip dest_port direction pcap_cnt
  held    signature reports src_ip top
so the test can compare them with the text reports; exits 1 naming the
first bad line.
  event_lines.py FILE SCHEMA"""
import json
import sys

import jsonschema

with open(sys.argv[2], encoding="utf-8") as schema_file:
    schema = json.load(schema_file)
validator = jsonschema.Draft202012Validator(
    schema, format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER)

with open(sys.argv[1], "rb") as events:
    for number, raw in enumerate(events, 1):
        try:
            event = json.loads(raw.decode("utf-8"))
            errors = sorted(validator.iter_errors(event), key=lambda e: e.path)
            if errors:
                raise ValueError(f"{list(errors[0].path)}: {errors[0].message}")
            if event["event_type"] != "alert":
                continue
            if "held_back" in event:
                fields = ("held", event["alert"]["signature"], event["held_back"]["reports"],
                          event.get("src_ip", ""), event["held_back"]["top"])
            else:
                fields = ("attack", event["alert"]["signature"], event["hacker_ip"],
                          event["hacker_name"], event["src_ip"], event["src_port"],
                          event["dest_ip"], event["dest_port"], event["direction"],
                          event.get("pcap_cnt", ""))
            print("\t".join(str(v) for v in fields))
        except (ValueError, KeyError, UnicodeDecodeError) as error:
            print(f"line {number}: {error}: {raw[:300]!r}", file=sys.stderr)
            sys.exit(1)
