#!/usr/bin/python3
"""Dumps every distinct mDNS datagram heard on 224.0.0.251:5353.

    capture.py SECONDS OUTDIR IFADDR...

Binds port 5353 beside the peers (SO_REUSEADDR/SO_REUSEPORT), joins the group
on each interface address given and writes each distinct datagram to
OUTDIR/NNN-SENDER.bin. Run it only inside netns-run.
"""
import os
import select
import socket
import struct
import sys
import time

if os.environ.get("QUORVEL_NETNS") != "1":
    sys.exit("capture.py: not inside netns-run")

seconds, outdir, ifaddrs = float(sys.argv[1]), sys.argv[2], sys.argv[3:]
os.makedirs(outdir, exist_ok=True)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
s.bind(("", 5353))
for addr in ifaddrs:
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton("224.0.0.251") + socket.inet_aton(addr))
seen = set()
end = time.monotonic() + seconds
while (left := end - time.monotonic()) > 0:
    if not select.select([s], [], [], left)[0]:
        continue
    data, (sender, _) = s.recvfrom(9000)
    if data in seen:
        continue
    seen.add(data)
    flags, qd, an, ns, ar = struct.unpack("!2xH4H", data[:12])
    name = "%03d-%s.bin" % (len(seen), sender)
    with open(os.path.join(outdir, name), "wb") as f:
        f.write(data)
    kind = "response" if flags & 0x8000 else "query"
    print("%s %s qd=%d an=%d ns=%d ar=%d len=%d" % (name, kind, qd, an, ns, ar, len(data)), flush=True)
