#!/usr/bin/env python3
"""Mixes refused connection requests into a recorded capture, for a replay in
which a report is due every few frames.

    report_mix.py IN.pcap OUT.pcap STATION_MAC ATTACKER_IP STATION_IP EVERY FRAMES

After every EVERY-2 frames of IN (repeated as often as needed) come a SYN
from ATTACKER_IP to a closed port of STATION_IP and the station's RST/ACK,
each from a new source port: one "TCP port scanning" report for each EVERY
frames, FRAMES frames in all. IN must be a microsecond pcap of Ethernet frames.
"""
import os
import struct
import sys


# The frames are the scan capture's of the end-to-end tests, padded to the
# Ethernet minimum as a wire would.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from scan_capture import frame  # noqa: E402


def segment(src_mac, dst_mac, src_ip, dst_ip, sport, dport, flags, seq, ack):
    whole = frame(src_mac, dst_mac, src_ip, dst_ip, sport, dport, flags, seq, ack)
    return whole + b"\0" * max(0, 60 - len(whole))


def frames_of(path):
    with open(path, "rb") as f:
        data = f.read()
    if struct.unpack("<I", data[:4])[0] != 0xA1B2C3D4:
        sys.exit("report_mix.py: %s is not a little-endian microsecond pcap" % path)
    at, frames = 24, []
    while at + 16 <= len(data):
        sec, usec, incl, orig = struct.unpack("<IIII", data[at:at + 16])
        frames.append((sec, usec, data[at + 16:at + 16 + incl], orig))
        at += 16 + incl
    return data[:24], frames


def main():
    src, out, station_mac, attacker, station, every, total = sys.argv[1:8]
    every, total = int(every), int(total)
    header, background = frames_of(src)
    station_mac = bytes.fromhex(station_mac.replace(":", ""))
    attacker_mac = bytes.fromhex("020000c8aa01")
    attacker = bytes(int(x) for x in attacker.split("."))
    station = bytes(int(x) for x in station.split("."))
    written, probe, i = 0, 0, 0
    with open(out, "wb") as f:
        f.write(header)

        def put(sec, usec, frame, orig=None):
            f.write(struct.pack("<IIII", sec, usec, len(frame), orig or len(frame)))
            f.write(frame)

        while written < total:
            for _ in range(every - 2):
                sec, usec, frame, orig = background[i % len(background)]
                i += 1
                put(sec, usec, frame, orig)
            sport = 1024 + probe % 60000
            dport = 20000 + probe % 40000
            probe += 1
            put(sec, usec, segment(attacker_mac, station_mac, attacker, station, sport, dport,
                                   0x02, probe, 0))
            put(sec, usec, segment(station_mac, attacker_mac, station, attacker, dport, sport,
                                   0x14, 0, probe + 1))
            written += every


if __name__ == "__main__":
    main()
