#!/usr/bin/python3
"""--host: a host beyond a router asked directly on port 5353.

Inside `netns-run`: this namespace is joined by a veth pair to a router
namespace (IP forwarding on, no multicast routing), which is joined to the
far side, 10.2.0.0/24. python3-zeroconf publishes "Far Web" there; another
publishes "Near Web" on this host's own link (loopback). Multicast never
crosses the router, so only --host 10.2.0.2 finds the far service: listed
beside the near one, with its local. names. An impostor at 10.2.0.4 answers
every question from another address (10.2.0.5): that answer is not taken,
and the silence of 10.2.0.4 is said once.
"""
import json
import os
import subprocess

from peer_support import check, finish, namespace_holder, publisher, sh

SOURCE = os.environ["QUORVEL_SOURCE_DIR"]
EXE = os.environ["QUORVEL_EXE"]


def build_network():
    router, far = namespace_holder(), namespace_holder()
    sh("ip", "link", "add", "a0", "type", "veth", "peer", "name", "a1")
    sh("ip", "link", "set", "a1", "netns", str(router.pid))
    sh("ip", "link", "add", "b0", "type", "veth", "peer", "name", "b1", ns=router.pid)
    sh("ip", "link", "set", "b1", "netns", str(far.pid), ns=router.pid)
    sh("ip", "addr", "add", "10.1.0.2/24", "dev", "a0")
    sh("ip", "link", "set", "a0", "multicast", "on")
    sh("ip", "link", "set", "a0", "up")
    sh("ip", "route", "add", "10.2.0.0/24", "via", "10.1.0.1")
    for cmd in (["ip", "link", "set", "lo", "up"], ["ip", "addr", "add", "10.1.0.1/24", "dev", "a1"],
                ["ip", "link", "set", "a1", "up"], ["ip", "addr", "add", "10.2.0.1/24", "dev", "b0"],
                ["ip", "link", "set", "b0", "up"], ["sysctl", "-qw", "net.ipv4.ip_forward=1"]):
        sh(*cmd, ns=router.pid)
    for cmd in (["ip", "link", "set", "lo", "up"], ["ip", "addr", "add", "10.2.0.2/24", "dev", "b1"],
                ["ip", "addr", "add", "10.2.0.4/24", "dev", "b1"], ["ip", "addr", "add", "10.2.0.5/24", "dev", "b1"],
                ["ip", "link", "set", "b1", "multicast", "on"], ["ip", "link", "set", "b1", "up"],
                ["ip", "route", "add", "default", "via", "10.2.0.1"], ["ip", "route", "add", "224.0.0.0/4", "dev", "b1"]):
        sh(*cmd, ns=far.pid)
    return router, far


IMPOSTOR = r"""
import socket, struct, sys
def bound(address):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    # python3-zeroconf holds the port on every address of this host.
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    s.bind((address, 5353))
    return s
listen = bound("10.2.0.4")
other = bound("10.2.0.5")
print("ready", flush=True)
def name(n):
    return b"".join(bytes([len(l)]) + l.encode() for l in n.split(".") if l) + b"\0"
while True:
    data, asker = listen.recvfrom(4096)
    qid = struct.unpack(">H", data[:2])[0]
    qend = 12
    while data[qend] != 0:
        qend += data[qend] + 1
    question = data[12:qend + 5]
    target = name("Forged._http._tcp.local.")
    answer = (struct.pack(">HHHHHH", qid, 0x8400, 1, 1, 0, 0) + question +
              b"\xc0\x0c" + struct.pack(">HHIH", 12, 1, 10, len(target)) + target)
    other.sendto(answer, asker)
    print("forged", flush=True)
"""


def main():
    router, far = build_network()
    started = [router, far]
    try:
        started.append(publisher({"interfaces": ["10.2.0.2"], "services": [
            {"type": "_http._tcp.local.", "name": "Far Web", "host": "farhost.local.", "port": 8080,
             "addresses": ["10.2.0.2"], "txt": {"path": "/far"}}]}, ns=far.pid))
        started.append(publisher({"interfaces": ["127.0.0.1"], "services": [
            {"type": "_http._tcp.local.", "name": "Near Web", "host": "nearhost.local.", "port": 80,
             "addresses": ["127.0.0.1"], "txt": {}}]}))
        impostor = subprocess.Popen(["nsenter", "-t", str(far.pid), "-n", "/usr/bin/python3", "-c", IMPOSTOR],
                                    stdout=subprocess.PIPE, text=True)
        started.append(impostor)
        check(impostor.stdout.readline().strip() == "ready", "impostor ready")

        p = subprocess.run([EXE, "--list", "--json", "--wait", "6", "FORCE=4"], capture_output=True, text=True,
                           timeout=60)
        doc = json.loads(p.stdout)
        names = [i["name"] for t in doc["types"] for i in t["instances"]]
        check("Near Web" in names and "Far Web" not in names, "multicast alone finds the near service only: %s" % names)

        p = subprocess.run([EXE, "--list", "--json", "--wait", "6", "--host", "10.2.0.2", "--host", "10.2.0.4"],
                           capture_output=True, text=True, timeout=60)
        doc = json.loads(p.stdout)
        near = [i for t in doc["types"] if "host" not in t for i in t["instances"]]
        via = [(t, i) for t in doc["types"] if t.get("host") == "10.2.0.2" for i in t["instances"]]
        check([i["name"] for i in near] == ["Near Web"], "the link's own service is still listed")
        check(len(via) == 1 and via[0][1]["name"] == "Far Web", "the far host's service is listed beside it")
        if via:
            t, i = via[0]
            check(t["type"] == "_http._tcp." and t["domain"] == "local.", "with its local. names")
            check(i["host"] == "farhost.local" and i["port"] == 8080, "resolved: host and port")
            check([a["address"] for a in i["addresses"]] == ["10.2.0.2"], "its address")
            check(i["addresses"][0]["interface"] == "via 10.2.0.2", "said to come by way of the host asked")
            check(i["txt"] == ["path=/far"], "its TXT record")
        forged = [i for t in doc["types"] for i in t["instances"] if i["name"] == "Forged"]
        check(impostor.stdout.readline().strip() == "forged", "the impostor was asked and answered from 10.2.0.5")
        check(not forged and "Forged" not in p.stdout, "an answer from another address is not taken")
        check(p.stderr.count("10.2.0.4 does not answer") == 1,
              "the host that gave no answer of its own is said once: %r" % p.stderr.strip()[:300])

        p = subprocess.run([EXE, "--list", "--host", "10.2.0.2", "FORCE=3"], capture_output=True, text=True, timeout=30)
        check(p.returncode == 2 and "built-in stack" in p.stderr, "--host with FORCE=3 is refused, saying why")
        p = subprocess.run([EXE, "--list", "--host", "not-an-address"], capture_output=True, text=True, timeout=30)
        check(p.returncode == 2 and "not an IP address" in p.stderr, "--host of no address is refused")
    finally:
        for proc in reversed(started):
            proc.kill()
            proc.wait()
    finish()


if __name__ == "__main__":
    main()
