#!/usr/bin/python3
# Back Orifice pings (the nmap probe: no password, seed 31337) sent with
# scapy from the attacker's namespace, and the answers that come back, seen
# on the attacker's interface. Prints one line per answer datagram:
# "SOURCE SOURCEPORT" of each deciphered answer.
#   bo_probes.py IFACE swarm STATION COUNT SPOOFED_PREFIX
#       COUNT pings within about 0.3 s from SPOOFED_PREFIX.1, .2, ... (IPv4)
#   bo_probes.py IFACE to ATTACKER DESTINATION...
#       one ping from ATTACKER to each DESTINATION (IPv4 or IPv6)
import sys
import time

from scapy.all import IP, IPv6, UDP, AsyncSniffer, conf, send

conf.verb = 0
PING = bytes([0xCE, 0x63, 0xD1, 0xD2, 0x16, 0xE7, 0x13, 0xCF, 0x38, 0xA5,
              0xA5, 0x86, 0xB2, 0x75, 0x4B, 0x99, 0xAA, 0x32, 0x58])


def cipher(data, seed=31337):
    # The protocol's cipher: the same step enciphers and deciphers.
    out = bytearray()
    for b in data:
        seed = (seed * 214013 + 2531011) & 0xFFFFFFFF
        out.append(b ^ ((seed >> 16) & 0xFF))
    return bytes(out)


def is_answer(packet):
    return UDP in packet and packet[UDP].dport != 31337 and \
        cipher(bytes(packet[UDP].payload)[:8]) == b"*!*QWTY?"


def packet(source, destination, sport):
    layer = IPv6 if ":" in destination else IP
    return layer(src=source, dst=destination) / UDP(sport=sport, dport=31337) / PING


def main():
    iface, mode = sys.argv[1], sys.argv[2]
    sniffer = AsyncSniffer(iface=iface, lfilter=is_answer, store=True)
    sniffer.start()
    time.sleep(0.5)
    if mode == "swarm":
        station, count, prefix = sys.argv[3], int(sys.argv[4]), sys.argv[5]
        probes = [packet("%s.%d" % (prefix, i + 1), station, 40000 + i) for i in range(count)]
        send(probes, iface=iface, inter=0.3 / count)
    else:
        attacker = sys.argv[3]
        for i, destination in enumerate(sys.argv[4:]):
            source = attacker.split(",")[1 if ":" in destination else 0]
            send(packet(source, destination, 41000 + i), iface=iface)
    time.sleep(2)
    sniffer.stop()
    for answer in sniffer.results:
        ip = answer[IPv6] if IPv6 in answer else answer[IP]
        print(ip.src, answer[UDP].sport)


if __name__ == "__main__":
    main()
