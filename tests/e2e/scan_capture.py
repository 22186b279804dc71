#!/usr/bin/env python3
"""Writes an Ethernet pcap of a connect scan: for each of PORTS ports the
scanner's SYN (frame 2i+1) and the station's RST/ACK (frame 2i+2), a
millisecond apart, all in one second of capture time; with PER_SECOND, as a
steady stream of that many refusals a second (into a FIFO, say), stamped
with the time they are written.
  scan_capture.py FILE PORTS [PER_SECOND]
Station 10.0.0.2 (02:00:00:00:00:02), scanner 10.0.0.9 (02:00:00:00:00:09)
from ports 40001 up to the station's ports 1 up."""
import struct
import sys
import time

STATION_MAC, SCANNER_MAC = bytes.fromhex("020000000002"), bytes.fromhex("020000000009")
STATION_IP, SCANNER_IP = bytes([10, 0, 0, 2]), bytes([10, 0, 0, 9])
START = 1783249415  # 2026-07-05 11:03:35 UTC


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def frame(src_mac, dst_mac, src_ip, dst_ip, sport, dport, flags, seq, ack):
    tcp = struct.pack("!HHIIBBHHH", sport, dport, seq, ack, 5 << 4, flags, 65535, 0, 0)
    pseudo = src_ip + dst_ip + struct.pack("!BBH", 0, 6, len(tcp))
    tcp = tcp[:16] + struct.pack("!H", checksum(pseudo + tcp)) + tcp[18:]
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp), 1, 0x4000, 64, 6, 0, src_ip, dst_ip)
    ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
    return dst_mac + src_mac + b"\x08\x00" + ip + tcp


def main():
    path, ports = sys.argv[1], int(sys.argv[2])
    rate = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    began = time.monotonic()
    with open(path, "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for i in range(ports):
            if rate:
                # Each hundredth of a second's share leaves together.
                if i % max(1, rate // 100) == 0:
                    out.flush()
                    time.sleep(max(0.0, began + i / rate - time.monotonic()))
            sport, dport = 40001 + i % 25000, 1 + i % 65535
            for k, data in enumerate((
                    frame(SCANNER_MAC, STATION_MAC, SCANNER_IP, STATION_IP, sport, dport, 0x02,
                          1000 + i, 0),
                    frame(STATION_MAC, SCANNER_MAC, STATION_IP, SCANNER_IP, dport, sport, 0x14,
                          0, 1001 + i))):
                stamp = (int(time.time() * 1e6) if rate else START * 1000000 + i * 900) + k * 400
                seconds, micros = divmod(stamp, 1000000)
                out.write(struct.pack("<IIII", seconds, micros, len(data), len(data)) + data)


if __name__ == "__main__":
    main()
