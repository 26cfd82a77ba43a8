#!/usr/bin/python3
"""The far side of bench/hostile_stress.py, run there through nsenter: a
hostile host that sends hand-built mDNS responses from UDP port 5353 to
224.0.0.251:5353, and a genuine python3-zeroconf publisher.

    hostile_peer.py send SCENARIO ADDRESS    instances | pressure | types | addresses | churn;
                                             churn prints the instances live at the end
    hostile_peer.py publish HOST ADDRESS NAME TYPE [NAME TYPE ...]
                                             prints "start", then "ready" once
                                             registered; stays until its input ends
"""
import asyncio
import json
import random
import socket
import struct
import sys
import time

if __name__ == "__main__" and sys.argv[1] == "publish":
    from zeroconf import IPVersion, ServiceInfo
    from zeroconf.asyncio import AsyncZeroconf

GROUP = ("224.0.0.251", 5353)
A, PTR, TXT, SRV = 1, 12, 16, 33
IN, FLUSH = 1, 0x8000
META = "_services._dns-sd._udp.local."
HOSTILE = "hostile.local."
PASSES, PASS_GAP = 2, 1.0  # every flood is announced twice, as a real host would
ANNOUNCEMENTS = 4  # before a storm or churn: a browser that asks step by step gets there too
GAP = 0.002  # between datagrams: the flood is meant to arrive, not to overflow a socket


class Message:
    """One mDNS response (RFC 1035 section 4, RFC 6762 section 18): answers
    only, names compressed against every name already written."""

    def __init__(self):
        self.buf = bytearray(12)
        self.offsets = {}
        self.answers = 0

    def name(self, name):
        labels = [l for l in name.split(".") if l]
        for i in range(len(labels)):
            suffix = tuple(l.lower() for l in labels[i:])
            if suffix in self.offsets:
                self.buf += struct.pack("!H", 0xC000 | self.offsets[suffix])
                return
            if len(self.buf) < 0x3FFF:
                self.offsets[suffix] = len(self.buf)
            raw = labels[i].encode()
            self.buf += bytes([len(raw)]) + raw
        self.buf.append(0)

    def record(self, name, rtype, ttl, rdata, flush=False):
        """rdata: bytes, or a function that writes it through this message
        (so names inside it are compressed too)."""
        self.name(name)
        self.buf += struct.pack("!HHIH", rtype, IN | (FLUSH if flush else 0), ttl, 0)
        start = len(self.buf)
        if callable(rdata):
            rdata(self)
        else:
            self.buf += rdata
        struct.pack_into("!H", self.buf, start - 2, len(self.buf) - start)
        self.answers += 1
        return self

    def ptr(self, name, target, ttl=4500):
        return self.record(name, PTR, ttl, lambda m: m.name(target))

    def srv(self, name, port, target, ttl=120):
        return self.record(name, SRV, ttl, lambda m: (m.buf.extend(struct.pack("!HHH", 0, 0, port)), m.name(target)),
                           flush=True)

    def txt(self, name, strings, ttl=4500):
        data = b"".join(bytes([len(s)]) + s for s in strings)
        return self.record(name, TXT, ttl, data, flush=True)

    def a(self, name, address, ttl=120, flush=False):
        return self.record(name, A, ttl, socket.inet_aton(address), flush)

    def wire(self):
        struct.pack_into("!HHHHHH", self.buf, 0, 0, 0x8400, 0, self.answers, 0, 0)
        return bytes(self.buf)


def batches(items, size):
    for i in range(0, len(items), size):
        yield items[i:i + size]


def sender(address):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    s.bind((address, 5353))  # a receiver believes only responses from port 5353
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(address))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
    # The genuine publishers beside it need not read the flood.
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
    return s


def send_all(sock, datagrams):
    for d in datagrams:
        sock.sendto(d, GROUP)
        time.sleep(GAP)


def announce(sock, datagrams, times):
    for n in range(times):
        if n:
            time.sleep(PASS_GAP)
        send_all(sock, datagrams)
    time.sleep(PASS_GAP)


def flood_instances(sock, count=3000):
    """Instances of one type: PTRs only, no SRV, so none ever resolves."""
    stype = "_qflood._tcp.local."
    out = []
    for chunk in batches(range(count), 20):
        m = Message().ptr(META, stype)
        for i in chunk:
            m.ptr(stype, "Flood %05d.%s" % (i, stype))
        out.append(m.wire())
    return out


def flood_pressure(sock):
    """12,000 such instances: more pointers than a link's cache holds."""
    return flood_instances(sock, 12000)


def flood_types(sock):
    """3,000 service types, each named once on the service-type query."""
    out = []
    for chunk in batches(range(3000), 40):
        m = Message()
        for i in chunk:
            m.ptr(META, "_qt%04d._tcp.local." % i)
        out.append(m.wire())
    return out


def flood_addresses(sock):
    """One instance whose host announces 20,000 distinct addresses, none of
    them with the cache-flush bit (so none replaces another). The instance is
    announced first, a few times, so that a browser that asks step by step
    has it resolved before the storm; each pass starts with it again."""
    stype, inst, host = "_qstorm._tcp.local.", "Stormy._qstorm._tcp.local.", "storm.local."
    core = Message().ptr(META, stype).ptr(stype, inst).srv(inst, 7000, host).txt(inst, [b"storm=1"])
    core = core.a(host, "10.77.0.0").wire()
    announce(sock, [core], ANNOUNCEMENTS)
    out = [core]
    for chunk in batches(range(1, 20000), 60):
        m = Message()
        for i in chunk:
            m.a(host, "10.77.%d.%d" % (i >> 8, i & 255))
        out.append(m.wire())
    return out


def churn(sock):
    """200 instances, then rounds in which each is at random taken away
    (goodbyes: TTL 0) or brought back; some come back within the second a
    goodbye leaves them. Prints the names live after the last round."""
    stype, host, count, rounds = "_qchurn._tcp.local.", "churn.local.", 200, 12
    rng = random.Random(6762)

    def inst(i):
        return "Churn %03d.%s" % (i, stype)

    def datagrams(announce, goodbye):
        out = []
        for chunk in batches([(i, 1) for i in announce] + [(i, 0) for i in goodbye], 10):
            m = Message().ptr(META, stype)
            for i, up in chunk:
                m.ptr(stype, inst(i), 4500 * up).srv(inst(i), 20000 + i, host, 120 * up)
                m.txt(inst(i), [b"n=%d" % i], 4500 * up)
            if any(up for _, up in chunk):
                m.a(host, "10.78.0.1", flush=True)
            out.append(m.wire())
        return out

    live = set(range(count))
    announce(sock, datagrams(sorted(live), []), ANNOUNCEMENTS)
    for _ in range(rounds):
        time.sleep(0.25)
        now = {i for i in range(count) if rng.random() < 0.5}
        send_all(sock, datagrams(sorted(now - live), sorted(live - now)))
        live = now
    print(json.dumps(sorted("Churn %03d" % i for i in live)), flush=True)


def send(scenario, address):
    sock = sender(address)
    if scenario == "churn":
        churn(sock)
        return
    datagrams = {"instances": flood_instances, "pressure": flood_pressure, "types": flood_types,
                 "addresses": flood_addresses}[scenario](sock)
    for p in range(PASSES):
        if p:
            time.sleep(PASS_GAP)
        send_all(sock, datagrams)
    print("sent %d datagrams" % (PASSES * len(datagrams)), flush=True)


async def publish(host, address, pairs):
    azc = AsyncZeroconf(interfaces=[address], ip_version=IPVersion.V4Only)
    infos = [ServiceInfo(stype, "%s.%s" % (name, stype), addresses=[socket.inet_aton(address)], port=9000 + n,
                         properties={b"genuine": b"1"}, server=host)
             for n, (name, stype) in enumerate(pairs)]
    print("start", flush=True)
    tasks = await asyncio.gather(*(azc.async_register_service(info) for info in infos))
    await asyncio.gather(*tasks)
    print("ready", flush=True)
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    await azc.async_unregister_all_services()
    await azc.async_close()


if __name__ == "__main__":
    if sys.argv[1] == "send":
        send(sys.argv[2], sys.argv[3])
    else:
        args = sys.argv[4:]
        asyncio.run(publish(sys.argv[2], sys.argv[3], list(zip(args[0::2], args[1::2]))))
