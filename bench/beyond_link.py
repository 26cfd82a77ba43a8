#!/usr/bin/python3
"""Beyond the link, measured: what quorvel's built-in stack, quorvel through
avahi's client library, avahi-browse/avahi-publish and python3-zeroconf do
for each case, and how long it takes. Prints one line per tool and case.

    beyond_link.py unicast   inside netns-run --veth --mount: BIND 9 with the
                             test zones, avahi-daemon with wide-area on
    beyond_link.py host      inside netns-run: python3-zeroconf beyond a router
"""
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
EXE = os.environ["QUORVEL_EXE"]
NETNS = os.path.join(SOURCE, "tests", "netns")
PUBLISH = os.path.join(SOURCE, "tests", "console", "zeroconf_publish.py")


def row(case, tool, result, seconds=None):
    took = "" if seconds is None else "%6.1f s" % seconds
    print("%-34s %-22s %8s  %s" % (case, tool, took, result), flush=True)


def timed(args, timeout=60, env=None):
    start = time.monotonic()
    try:
        p = subprocess.run(args, capture_output=True, text=True, timeout=timeout, env=env)
        return p.returncode, p.stdout, p.stderr, time.monotonic() - start
    except subprocess.TimeoutExpired as e:
        return None, e.stdout or "", e.stderr or "", time.monotonic() - start


def watch_for(args, sign, action, limit=60, env=None):
    """Seconds from action() until a line starting with sign names the late
    instance, or None."""
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    os.set_blocking(p.stdout.fileno(), False)
    buffer = b""
    time.sleep(8)  # the watcher has what the zone holds before the change
    while p.stdout.read():
        pass
    action()
    acted = time.monotonic()
    try:
        while time.monotonic() - acted < limit:
            chunk = p.stdout.read()
            if chunk:
                buffer += chunk
            for line in buffer.decode("utf-8", "replace").splitlines():
                if line.startswith(sign) and "Late" in line:
                    return time.monotonic() - acted
            time.sleep(0.05)
        return None
    finally:
        p.send_signal(signal.SIGINT)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def nsupdate(commands):
    subprocess.run(["nsupdate"], input="server 127.0.0.1\n" + commands + "\nsend\n", text=True, check=True,
                   capture_output=True, timeout=20)


def dig(name, rtype):
    return subprocess.run(["dig", "+short", "+time=2", "+tries=1", "@127.0.0.1", name, rtype],
                          capture_output=True, text=True, timeout=10).stdout.strip()


def avahi(work, up):
    state = os.path.join(work, "avahi")
    if not up:
        subprocess.run([os.path.join(NETNS, "avahi-down"), state])
        return
    services = os.path.join(work, "services")
    os.makedirs(services, exist_ok=True)
    subprocess.run([os.path.join(NETNS, "avahi-up"), services, "quorvel-compare", state], check=True,
                   env=dict(os.environ, QUORVEL_AVAHI_WIDE_AREA="yes"))
    time.sleep(1)


ZEROCONF_BROWSE = r"""
import sys, time
from zeroconf import Zeroconf, ServiceBrowser
found = []
class L:
    def add_service(self, zc, t, n): found.append(n)
    def remove_service(self, zc, t, n): pass
    def update_service(self, zc, t, n): pass
zc = Zeroconf(interfaces=["127.0.0.1"])
ServiceBrowser(zc, sys.argv[1], L())
time.sleep(float(sys.argv[2]))
zc.close()
print(len(found))
"""


def unicast():
    sys.path.insert(0, os.path.join(SOURCE, "tests", "console"))
    import console_unicast_test
    work = tempfile.mkdtemp(prefix="quorvel-compare-")
    zones = console_unicast_test.start_name_server(work)
    avahi(work, True)
    try:
        measure_unicast(work)
    finally:
        avahi(work, False)
        subprocess.run([os.path.join(NETNS, "named-down"), zones])
        shutil.rmtree(work, ignore_errors=True)


def domains_of(out):
    try:
        return sorted(d["domain"] + ("*" if d["default"] else "") for d in json.loads(out)["domains"])
    except ValueError:
        return "no output"


def listed(out):
    try:
        doc = json.loads(out)
    except ValueError:
        return {}
    return {i["name"]: i for t in doc["types"] for i in t["instances"]}


def measure_unicast(work):
    print("%-34s %-22s %8s  %s" % ("case", "tool", "time", "result"))
    for mode, tool in (("FORCE=4", "quorvel built-in"), ("FORCE=3", "quorvel via avahi")):
        code, out, err, t = timed([EXE, "--domains", "--json", mode])
        row("domains (* default)", tool, domains_of(out), t)
    code, out, err, t = timed(["avahi-browse", "-D", "-t", "-p"], 30)
    found = sorted({l.split(";")[-1] for l in out.splitlines() if l.startswith("+")})
    code2, out2, err2, t2 = timed(["avahi-browse", "-D", "-d", "example.test", "-t", "-p"], 30)
    found2 = sorted({l.split(";")[-1] for l in out2.splitlines() if l.startswith("+")})
    row("domains (* default)", "avahi-browse -D", "default domain: %s; -d example.test: %s" % (found, found2), t + t2)
    row("domains (* default)", "python3-zeroconf", "no domain enumeration")

    for mode, tool in (("FORCE=4", "quorvel built-in"), ("FORCE=3", "quorvel via avahi")):
        code, out, err, t = timed([EXE, "--list", "--json", "--wait", "15", "--domain", "example.test", mode])
        found = listed(out)
        box = found.get("Big Box")
        printer = found.get("Far Printer")
        row("list + resolve example.test", tool,
            "%d instances; Far Printer %s; 40-TXT Big Box %s" % (
                len(found), "resolved, %d addresses" % len(printer["addresses"]) if printer else "missing",
                "%d strings" % len(box["txt"]) if box else "missing"), t)
    code, out, err, t = timed(["avahi-browse", "-d", "example.test", "-a", "-r", "-t", "-p"], 60)
    resolved = [l.split(";") for l in out.splitlines() if l.startswith("=")]
    names = sorted({r[3] for r in resolved})
    big = [r for r in resolved if r[3] == "Big\\032Box"]
    row("list + resolve example.test", "avahi-browse -r", "resolved: %s; 40-TXT Big Box %s; %s" % (
        names, "resolved" if big else "not resolved", (err.strip().splitlines() or [""])[-1][:60]), t)
    code, out, err, t = timed(["/usr/bin/python3", "-c", ZEROCONF_BROWSE, "_ipp._tcp.example.test.", "5"], 30)
    row("list + resolve example.test", "python3-zeroconf", "found %s (multicast only)" % out.strip(), t)

    late = ("update add Late\\032Printer._ipp._tcp.example.test. 3 SRV 0 0 9100 printer.example.test.\n"
            "update add Late\\032Printer._ipp._tcp.example.test. 3 TXT \"late=yes\"\n"
            "update add _ipp._tcp.example.test. 3 PTR Late\\032Printer._ipp._tcp.example.test.")
    gone = "update delete _ipp._tcp.example.test. PTR Late\\032Printer._ipp._tcp.example.test."
    watchers = (("quorvel built-in", [EXE, "--watch", "--domain", "example.test", "FORCE=4"]),
                ("quorvel via avahi", [EXE, "--watch", "--domain", "example.test", "FORCE=3"]),
                ("avahi-browse", ["avahi-browse", "-d", "example.test", "-p", "_ipp._tcp"]))
    for tool, args in watchers:
        shown = watch_for(args, "+", lambda: nsupdate(late), 90)
        row("nsupdate add shown (TTL 3 s)", tool, "shown" if shown is not None else "not within 90 s", shown)
        left = watch_for(args, "-", lambda: nsupdate(gone), 90)
        row("nsupdate delete shown", tool, "gone" if left is not None else "not within 90 s", left)

    p = subprocess.Popen([EXE, "--register", "Cmp", "_ipp._tcp", "631", "--domain", "example.test"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    start = time.monotonic()
    name = p.stdout.readline().strip()
    took = time.monotonic() - start
    seen = dig("Cmp._ipp._tcp.example.test.", "SRV")
    p.send_signal(signal.SIGINT)
    p.wait(20)
    row("register in example.test", "quorvel built-in", "got %r; dig sees SRV %r; gone after exit: %s" % (
        name, seen, dig("Cmp._ipp._tcp.example.test.", "SRV") == ""), took)
    p = subprocess.Popen(["avahi-publish", "-s", "-d", "example.test", "AvahiCmp", "_ipp._tcp", "631"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    time.sleep(5)
    seen = dig("AvahiCmp._ipp._tcp.example.test.", "SRV")
    p.send_signal(signal.SIGINT)
    out = p.communicate(timeout=10)[0]
    row("register in example.test", "avahi-publish -d", "dig sees SRV %r; said: %s" % (
        seen, " / ".join(out.strip().splitlines())[:80]))
    row("register in example.test", "python3-zeroconf", "publishes by multicast only")
    code, out, err, t = timed([EXE, "--register", "Nope", "_ipp._tcp", "1", "--domain", "locked.test"], 30)
    row("refused update", "quorvel built-in", err.strip().splitlines()[0][:110] if err.strip() else "nothing said", t)

    import console_unicast_test
    console_unicast_test.use_resolv_conf(work, "nameserver 127.0.0.9\nsearch dead.test\n")
    avahi(work, False)
    avahi(work, True)
    for mode, tool in (("FORCE=4", "quorvel built-in"), ("FORCE=3", "quorvel via avahi")):
        code, out, err, t = timed([EXE, "--list", "--domain", "dead.test", "--wait", "8", mode], 40)
        said = [l for l in err.splitlines() if "dead.test" in l or "answer" in l]
        row("server that does not answer", tool, "%d notice(s): %s" % (len(said), said[0][:70] if said else "-"), t)
    code, out, err, t = timed(["avahi-browse", "-d", "dead.test", "-a", "-t"], 40)
    row("server that does not answer", "avahi-browse", "exit %s; said: %s" % (
        code, " / ".join((err + out).strip().splitlines())[:80] or "nothing"), t)


def host():
    sys.path.insert(0, os.path.join(SOURCE, "tests", "console"))
    import console_host_test as h
    router, far = h.build_network()
    started = [router, far]
    try:
        started.append(h.publish({"interfaces": ["10.2.0.2"], "services": [
            {"type": "_http._tcp.local.", "name": "Far Web", "host": "farhost.local.", "port": 8080,
             "addresses": ["10.2.0.2"], "txt": {"path": "/far"}}]}, ns=far.pid))
        print("%-34s %-22s %8s  %s" % ("case", "tool", "time", "result"))
        code, out, err, t = timed([EXE, "--list", "--json", "--wait", "6", "--host", "10.2.0.2"])
        found = listed(out)
        far_web = found.get("Far Web")
        row("--host beyond a router", "quorvel built-in", "Far Web %s" % (
            "listed, %s port %d" % (far_web["host"], far_web["port"]) if far_web else "missing"), t)
        code, out, err, t = timed([EXE, "--list", "--json", "--wait", "6", "FORCE=4"])
        row("same without --host", "quorvel built-in", "%d instances (multicast stops at the router)" % len(listed(out)), t)
        row("--host beyond a router", "quorvel via avahi", "refused: --host asks with the built-in stack")
        row("--host beyond a router", "avahi-browse", "no way to ask one host; the daemon takes no off-link answer")
        zc = r"""
from zeroconf import Zeroconf, ServiceInfo
zc = Zeroconf(interfaces=["10.1.0.2"])
info = ServiceInfo("_http._tcp.local.", "Far Web._http._tcp.local.")
ok = info.request(zc, 3000, addr="10.2.0.2", port=5353)
print("resolved" if ok else "no answer")
zc.close()
"""
        code, out, err, t = timed(["/usr/bin/python3", "-c", zc], 30)
        row("--host beyond a router", "python3-zeroconf", "ServiceInfo.request(addr=): %s %s" % (
            out.strip(), (err.strip().splitlines() or [""])[-1][:50]), t)
        # What python3-zeroconf answers a one-shot query with.
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        name = b"".join(bytes([len(l)]) + l.encode() for l in "_http._tcp.local".split(".")) + b"\0"
        s.sendto(struct.pack(">HHHHHH", 7, 0, 1, 0, 0, 0) + name + struct.pack(">HH", 12, 1), ("10.2.0.2", 5353))
        s.settimeout(3)
        data = s.recv(9000)
        row("one-shot reply of python3-zeroconf", "(wire)", "%d bytes, types in it: %s" % (len(data), types_in(data)))
    finally:
        for p in reversed(started):
            p.kill()
            p.wait()


def types_in(data):
    counts = struct.unpack(">HHHH", data[4:12])
    pos = 12

    def skip_name(p):
        while True:
            b = data[p]
            if b & 0xC0 == 0xC0:
                return p + 2
            if b == 0:
                return p + 1
            p += b + 1
    for _ in range(counts[0]):
        pos = skip_name(pos) + 4
    types = []
    for _ in range(sum(counts[1:])):
        pos = skip_name(pos)
        rtype, _, _, rdlen = struct.unpack(">HHIH", data[pos:pos + 10])
        if rtype == 47:
            types.append("NSEC(window length %d)" % data[skip_name(pos + 10) + 1])
        else:
            types.append({12: "PTR", 33: "SRV", 16: "TXT", 1: "A", 28: "AAAA"}.get(rtype, str(rtype)))
        pos += 10 + rdlen
    return types


if __name__ == "__main__":
    unicast() if sys.argv[1] == "unicast" else host()
