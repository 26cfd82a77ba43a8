#!/usr/bin/python3
"""Timestamps every datagram on 224.0.0.251:5353, inside netns-run only.

  wire_trace.py OUTDIR IFADDR SECONDS   print "ready", then one line per
                                datagram (milliseconds since start, sender, kind,
                                counts, length, questions and record names) for
                                SECONDS; each datagram is kept as OUTDIR/NNN.bin

Binds port 5353 beside the peers (SO_REUSEADDR/SO_REUSEPORT). The decoder is
only as much of RFC 1035 section 4.1 as a trace line needs.
"""
import os
import select
import socket
import struct
import sys
import time

if os.environ.get("QUORVEL_NETNS") != "1":
    sys.exit("wire_trace: only inside netns-run")

TYPES = {1: "A", 12: "PTR", 16: "TXT", 28: "AAAA", 33: "SRV", 47: "NSEC", 255: "ANY"}


def name_at(data, pos):
    labels, jumps, end = [], 0, None
    while pos < len(data):
        n = data[pos]
        if n & 0xC0 == 0xC0:
            if end is None:
                end = pos + 2
            pos = (n & 0x3F) << 8 | data[pos + 1]
            jumps += 1
            if jumps > 64:
                break
            continue
        if n == 0:
            return ".".join(labels), (end if end is not None else pos + 1)
        labels.append(data[pos + 1:pos + 1 + n].decode("latin-1"))
        pos += n + 1
    raise ValueError("bad name")


def summary(data):
    _, flags, qd, an, ns, ar = struct.unpack("!6H", data[:12])
    pos, parts = 12, []
    try:
        for _ in range(qd):
            name, pos = name_at(data, pos)
            qtype, qclass = struct.unpack("!HH", data[pos:pos + 4])
            pos += 4
            parts.append("Q %s %s%s" % (name.split(".")[0], TYPES.get(qtype, qtype), " QU" if qclass & 0x8000 else ""))
        for section, count in (("AN", an), ("NS", ns), ("AR", ar)):
            for _ in range(count):
                name, pos = name_at(data, pos)
                rtype, _, ttl, rdlen = struct.unpack("!HHIH", data[pos:pos + 10])
                pos += 10 + rdlen
                if section != "NS":
                    parts.append("%s %s %s ttl=%d" % (section, name.split(".")[0], TYPES.get(rtype, rtype), ttl))
    except (ValueError, struct.error, IndexError):
        parts.append("(undecoded rest)")
    kind = "R" if flags & 0x8000 else "Q"
    return kind, qd, an, ns, ar, parts


outdir, ifaddr, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
os.makedirs(outdir, exist_ok=True)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
s.bind(("", 5353))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton("224.0.0.251") + socket.inet_aton(ifaddr))
print("ready", flush=True)
start, count = time.monotonic(), 0
while (left := seconds - (time.monotonic() - start)) > 0:
    if select.select([s], [], [], left)[0]:
        data, (sender, port) = s.recvfrom(9000)
        ms = (time.monotonic() - start) * 1000
        count += 1
        with open(os.path.join(outdir, "%03d.bin" % count), "wb") as f:
            f.write(data)
        kind, qd, an, ns, ar, parts = summary(data)
        print("%8.1f %03d %s:%d %s qd=%d an=%d ns=%d ar=%d len=%d | %s" %
              (ms, count, sender, port, kind, qd, an, ns, ar, len(data), "; ".join(parts)), flush=True)
