#!/usr/bin/python3
"""A cold-start race of DNS-SD browsers across a real link: two network
namespaces joined by a veth pair, python3-zeroconf publishing on the far side,
each browser started cold on the near side and timed until every instance is
resolved with an address. Run by bench/discovery_race.sh inside
`netns-run --mount`, which makes the near namespace; this script makes the far
one.

    discovery_race.py COUNT...          the race for each instance count
    discovery_race.py two-links COUNT...
                                        the same with half the instances behind
                                        a second link of the near side
    discovery_race.py library COUNT...  quorvel through avahi's client library
                                        (FORCE=3) against avahi-browse, each
                                        on a fresh avahi-daemon, three rounds
    discovery_race.py idle COUNT        CPU of quorvel --watch FORCE=4, nothing changing

Figures per browser: seconds to the last instance resolved, peak threads,
descriptors, sockets (through the library: its bus connections) and resident
memory, and CPU time until then. The daemon behind avahi-browse and FORCE=3
does much of the work; its own figures are not counted.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from procstats import LineReader, Peaks, cpu_seconds

HERE = os.path.dirname(os.path.abspath(__file__))
NETNS = os.path.join(HERE, "..", "tests", "netns")
EXE = os.environ["QUORVEL_EXE"]
NEAR, FAR = "169.254.53.1", "169.254.53.2"
# The second link: its own network, and no multicast route on either side.
NEAR2, FAR2 = "10.61.0.1", "10.61.0.2"
TYPES = 4
LIMIT = 30.0  # seconds a browser gets to resolve everything


def sh(*cmd):
    subprocess.run(cmd, check=True)


class FarSide:
    """A far namespace, held open by a sleeping process, joined by a veth pair
    (near end, far end). The first link carries the near side's multicast
    route; a second link has none, as an isolated lab link would."""

    def __init__(self, near_end="q0", far_end="q1", near=NEAR + "/16", far=FAR + "/16", route=True):
        self.far = far.split("/")[0]
        self.holder = subprocess.Popen(["unshare", "-n", "sleep", "infinity"])
        time.sleep(0.2)
        pid = str(self.holder.pid)
        self.enter = ["nsenter", "-t", pid, "-n"]
        sh("ip", "link", "add", near_end, "type", "veth", "peer", "name", far_end, "netns", pid)
        for c in (["ip", "addr", "add", near, "dev", near_end], ["ip", "link", "set", near_end, "multicast", "on"],
                  ["ip", "link", "set", near_end, "up"]):
            sh(*c)
        if route:
            sh("ip", "route", "replace", "224.0.0.0/4", "dev", near_end)
        for c in (["ip", "link", "set", "lo", "up"], ["ip", "addr", "add", far, "dev", far_end],
                  ["ip", "link", "set", far_end, "multicast", "on"], ["ip", "link", "set", far_end, "up"],
                  ["ip", "route", "add", "224.0.0.0/4", "dev", far_end]):
            sh(*(self.enter + c))

    def publish(self, count, first=0):
        p = subprocess.Popen(self.enter + ["/usr/bin/python3", os.path.join(HERE, "zeroconf_spread.py"), str(count),
                                           str(TYPES), "racehost%d.local." % first, self.far, self.far, str(first)],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if p.stdout.readline().strip() != "ready":
            sys.exit("publisher did not start")
        return p

    def close(self):
        self.holder.kill()
        self.holder.wait()


class Publishers:
    """The instances of one race, spread over the far sides; quiet once made."""

    def __init__(self, sides, count):
        share = count // len(sides)
        self.all = [side.publish(share + (count % len(sides) if i == 0 else 0), i * share)
                    for i, side in enumerate(sides)]
        time.sleep(3)  # their announcements are over: every browser meets quiet responders

    def stop(self):
        for p in self.all:
            stop_publisher(p)


def stop_publisher(p):
    p.stdin.close()
    try:
        p.wait(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


class Avahi:
    """A fresh avahi-daemon on the near side, up once it answers on D-Bus."""

    interfaces = "q0"

    def __init__(self):
        self.work = tempfile.mkdtemp()
        os.mkdir(os.path.join(self.work, "services"))
        subprocess.run([os.path.join(NETNS, "avahi-up"), os.path.join(self.work, "services"), "racenear",
                        os.path.join(self.work, "state")], check=True,
                       env=dict(os.environ, AVAHI_INTERFACES=self.interfaces))
        for _ in range(100):
            r = subprocess.run(["dbus-send", "--system", "--dest=org.freedesktop.Avahi", "--print-reply", "/",
                                "org.freedesktop.Avahi.Server.GetState"], capture_output=True, text=True)
            if r.returncode == 0 and "int32 2" in r.stdout:
                return
            time.sleep(0.05)
        sys.exit("avahi-daemon did not come up")

    def close(self):
        subprocess.run([os.path.join(NETNS, "avahi-down"), os.path.join(self.work, "state")])
        shutil.rmtree(self.work, ignore_errors=True)


def quorvel_event(line, seen):
    ev = json.loads(line)
    if ev["event"] in ("instance-added", "instance-changed") and ev["instance"]["addresses"]:
        seen.add((ev["type"], ev["instance"]["name"]))


def avahi_event(line, seen):
    f = line.split(";")
    if len(f) > 7 and f[0] == "=" and f[4].startswith("_qrace") and f[7]:
        seen.add((f[4], f[3]))


def zeroconf_event(line, seen):
    if line.startswith("done "):
        seen.update(range(int(line.split()[1])))


def race(argv, count, on_line, name):
    """Starts a browser cold and reads its output until `count` instances are
    resolved or the limit passes."""
    start = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    peaks, reader, seen, last = Peaks(p.pid), LineReader(p.stdout), set(), None
    while len(seen) < count:
        line = reader.line(start + LIMIT)
        if line is None:
            break
        before = len(seen)
        on_line(line, seen)
        if len(seen) > before:
            last = time.monotonic() - start
    try:
        cpu = cpu_seconds(p.pid)
    except FileNotFoundError:
        cpu = float("nan")
    p.send_signal(signal.SIGINT)
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    peaks.done()
    return (name, len(seen), last, peaks, cpu)


HEADER = "count  browser                             resolved  time_s  threads    fds  sockets   rss_MB   cpu_s"


def row(count, result):
    name, found, last, peaks, cpu = result
    print("%5d  %-35s %4d/%-4d %7s  %7d  %5d  %7d  %7.1f  %6.2f" %
          (count, name, found, count, "%.2f" % last if found == count and last is not None else "-",
           peaks.threads, peaks.fds, peaks.sockets, peaks.rss / 1e6, cpu), flush=True)


class AvahiTwoLinks(Avahi):
    interfaces = "q0,s0"


def run(counts, two_links=False):
    sides = [FarSide()]
    if two_links:
        sides.append(FarSide("s0", "s1", NEAR2 + "/24", FAR2 + "/24", route=False))
    near = ",".join([NEAR] + ([NEAR2] if two_links else []))
    daemon_kind = AvahiTwoLinks if two_links else Avahi
    types = ["_qrace%d._tcp.local." % t for t in range(TYPES)]
    if two_links:
        print("two links, half the instances behind each")
    print(HEADER)
    try:
        for count in counts:
            browsers = [
                ("quorvel --watch FORCE=4", None, [EXE, "--watch", "--json", "FORCE=4"], quorvel_event),
                ("quorvel --watch FORCE=3 (avahi)", daemon_kind, [EXE, "--watch", "--json", "FORCE=3"], quorvel_event),
                ("avahi-browse -a -r -p -k", daemon_kind, ["avahi-browse", "-a", "-r", "-p", "-k"], avahi_event),
                ("python3-zeroconf, finding the types", None,
                 ["/usr/bin/python3", os.path.join(HERE, "zeroconf_browse.py"), str(count), near], zeroconf_event),
                ("python3-zeroconf, types given", None,
                 ["/usr/bin/python3", os.path.join(HERE, "zeroconf_browse.py"), str(count), near] + types,
                 zeroconf_event),
            ]
            for name, daemon, argv, on_line in browsers:
                pubs = Publishers(sides, count)
                d = daemon() if daemon else None
                try:
                    row(count, race(argv, count, on_line, name))
                finally:
                    if d:
                        d.close()
                    pubs.stop()
    finally:
        for side in sides:
            side.close()


def library(counts, rounds=3):
    """quorvel through avahi's client library beside avahi-browse, each
    started cold on a fresh avahi-daemon of the same configuration, in turns."""
    far = FarSide()
    print(HEADER)
    browsers = [
        ("quorvel --watch FORCE=3 (avahi)", [EXE, "--watch", "--json", "FORCE=3"], quorvel_event),
        ("avahi-browse -a -r -p -k", ["avahi-browse", "-a", "-r", "-p", "-k"], avahi_event),
    ]
    try:
        for count in counts:
            for _ in range(rounds):
                for name, argv, on_line in browsers:
                    pubs = Publishers([far], count)
                    d = Avahi()
                    try:
                        row(count, race(argv, count, on_line, name))
                    finally:
                        d.close()
                        pubs.stop()
    finally:
        far.close()


def idle(count):
    far = FarSide()
    pubs = Publishers([far], count)
    try:
        w = subprocess.Popen([EXE, "--watch", "FORCE=4"], stdout=subprocess.DEVNULL)
        time.sleep(10)  # every instance resolved; nothing changes from here on
        before, t0 = cpu_seconds(w.pid), time.monotonic()
        time.sleep(60)
        used, span = cpu_seconds(w.pid) - before, time.monotonic() - t0
        w.send_signal(signal.SIGINT)
        w.wait(timeout=30)
        print("quorvel --watch FORCE=4, %d instances, nothing changing: %.2f s CPU in %.0f s = %.2f%% of one core"
              % (count, used, span, 100 * used / span), flush=True)
    finally:
        pubs.stop()
        far.close()


if __name__ == "__main__":
    if sys.argv[1] == "idle":
        idle(int(sys.argv[2]))
    elif sys.argv[1] == "two-links":
        run([int(a) for a in sys.argv[2:]], two_links=True)
    elif sys.argv[1] == "library":
        library([int(a) for a in sys.argv[2:]] or [100, 300])
    else:
        run([int(a) for a in sys.argv[1:]])
