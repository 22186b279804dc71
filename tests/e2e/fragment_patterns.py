#!/usr/bin/python3
# Hostile fragment patterns of Back Orifice pings, one datagram a pattern
# told apart by its source port, for comparing what the station's kernel
# reassembles with what the monitor's rules see.
#   fragment_patterns.py send IFACE ATTACKER ATTACKER6 STATION STATION6
#       sends every pattern; prints "PORT NAME" for each
#   fragment_patterns.py listen SECONDS STATION STATION6
#       prints the source port of each datagram received on port 31337
import random
import select
import socket
import struct
import sys
import time

from scapy.all import IP, UDP, IPv6, IPv6ExtHdrFragment, conf, raw, send

from bo_probes import cipher

conf.verb = 0


def ping(size):
    # magic, length, id, type 1 (ping), its text; the length byte is the size
    body = b"*!*QWTY?" + struct.pack("<II", size, 1) + b"\x01"
    return cipher(body + b"x" * (size - len(body) - 1) + b"\0")


def pieces(layer, src, dst, sport, size, ident, step=8):
    # The UDP datagram (header and data, its checksum over the real
    # addresses) cut into `step`-byte pieces.
    network = IP if layer == 4 else IPv6
    whole = raw(network(src=src, dst=dst) / UDP(sport=sport, dport=31337) / ping(size))
    datagram = whole[20:] if layer == 4 else whole[40:]
    out = []
    for offset in range(0, len(datagram), step):
        chunk = datagram[offset:offset + step]
        more = offset + step < len(datagram)
        if layer == 4:
            out.append(IP(src=src, dst=dst, id=ident, proto=17, flags="MF" if more else 0,
                          frag=offset // 8) / chunk)
        else:
            out.append(IPv6(src=src, dst=dst) /
                       IPv6ExtHdrFragment(nh=17, id=ident, offset=offset // 8, m=int(more)) / chunk)
    return out


def fillers(layer, dst, count, sources, base):
    out = []
    for i in range(count):
        src = ("10.210.0.%d" if layer == 4 else "fd00:210::%x") % (1 + i % sources)
        if layer == 4:
            out.append(IP(src=src, dst=dst, id=base + i, proto=17, flags="MF", frag=0) / (b"f" * 16))
        else:
            out.append(IPv6(src=src, dst=dst) /
                       IPv6ExtHdrFragment(nh=17, id=base + i, offset=0, m=1) / (b"f" * 16))
    return out


def patterns(a4, a6, s4, s6):
    rnd = random.Random(28)
    sport = 42000
    for layer, a, s in ((4, a4, s4), (6, a6, s6)):
        def make(name, build):
            nonlocal sport
            sport += 1
            return sport, "%s v%d" % (name, layer), build(pieces(layer, a, s, sport, 200, sport))
        yield make("in order", lambda p: p)
        yield make("reversed", lambda p: p[::-1])
        yield make("odd first", lambda p: p[1::2] + p[0::2])
        yield make("shuffled with duplicates",
                   lambda p: rnd.sample(p + p[3:9], len(p) + 6))
        yield make("300 fillers from 30 sources between",
                   lambda p: p[:1] + fillers(layer, s, 300, 30, 7000 + sport) + p[1:])
        yield make("first piece again with other data",
                   lambda p: p[:1] + [other_data(p[0])] + p[1:])
        yield make("partial overlap", lambda p: p[:2] + [straddling(p, layer)] + p[2:])
        yield make("no last piece", lambda p: p[:-1])


def other_data(piece):
    copy = piece.copy()
    copy.lastlayer().load = b"Z" * 8
    return copy


def straddling(p, layer):
    # Sixteen bytes over pieces 1 and 2, sent after pieces 0 and 1: it
    # overlaps what came only in part.
    data = p[1].lastlayer().load + p[2].lastlayer().load
    copy = p[1].copy()
    copy.lastlayer().load = data
    if layer == 4:
        del copy[IP].len
        del copy[IP].chksum
    else:
        del copy[IPv6].plen
    return copy


def do_send(iface, a4, a6, s4, s6):
    for sport, name, packets in patterns(a4, a6, s4, s6):
        send(packets, iface=iface, inter=0.0005)
        print(sport, name, flush=True)
        time.sleep(0.05)


def do_listen(seconds, s4, s6):
    sockets = []
    for family, address in ((socket.AF_INET, s4), (socket.AF_INET6, s6)):
        sock = socket.socket(family, socket.SOCK_DGRAM)
        sock.bind((address, 31337))
        sockets.append(sock)
    print("listening", flush=True)
    end = time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select(sockets, [], [], 0.2)
        for sock in ready:
            _, peer = sock.recvfrom(4096)
            print(peer[1], flush=True)


if sys.argv[1] == "send":
    do_send(*sys.argv[2:7])
else:
    do_listen(float(sys.argv[2]), sys.argv[3], sys.argv[4])
