#!/usr/bin/python3
"""A cold-start race of DNS-SD browsers across a real link: two network
namespaces joined by a veth pair, python3-zeroconf publishing on the far side,
each browser started cold on the near side and timed until every instance is
resolved with an address. Run by bench/discovery_race.sh inside
`netns-run --mount`, which makes the near namespace; this script makes the far
one.

    discovery_race.py COUNT...          the race for each instance count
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
TYPES = 4
LIMIT = 30.0  # seconds a browser gets to resolve everything


def sh(*cmd):
    subprocess.run(cmd, check=True)


class FarSide:
    """The far namespace, held open by a sleeping process, joined by q0/q1."""

    def __init__(self):
        self.holder = subprocess.Popen(["unshare", "-n", "sleep", "infinity"])
        time.sleep(0.2)
        pid = str(self.holder.pid)
        self.enter = ["nsenter", "-t", pid, "-n"]
        sh("ip", "link", "add", "q0", "type", "veth", "peer", "name", "q1", "netns", pid)
        for c in (["ip", "addr", "add", NEAR + "/16", "dev", "q0"], ["ip", "link", "set", "q0", "multicast", "on"],
                  ["ip", "link", "set", "q0", "up"], ["ip", "route", "replace", "224.0.0.0/4", "dev", "q0"]):
            sh(*c)
        for c in (["ip", "link", "set", "lo", "up"], ["ip", "addr", "add", FAR + "/16", "dev", "q1"],
                  ["ip", "link", "set", "q1", "multicast", "on"], ["ip", "link", "set", "q1", "up"],
                  ["ip", "route", "add", "224.0.0.0/4", "dev", "q1"]):
            sh(*(self.enter + c))

    def publish(self, count):
        p = subprocess.Popen(self.enter + ["/usr/bin/python3", os.path.join(HERE, "zeroconf_spread.py"), str(count),
                                           str(TYPES), "racehost.local.", FAR, FAR],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if p.stdout.readline().strip() != "ready":
            sys.exit("publisher did not start")
        time.sleep(3)  # its announcements are over: every browser meets a quiet responder
        return p

    def close(self):
        self.holder.kill()
        self.holder.wait()


def stop_publisher(p):
    p.stdin.close()
    try:
        p.wait(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


class Avahi:
    """A fresh avahi-daemon on the near side, up once it answers on D-Bus."""

    def __init__(self):
        self.work = tempfile.mkdtemp()
        os.mkdir(os.path.join(self.work, "services"))
        sh(os.path.join(NETNS, "avahi-up"), os.path.join(self.work, "services"), "racenear",
           os.path.join(self.work, "state"))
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


def run(counts):
    far = FarSide()
    types = ["_qrace%d._tcp.local." % t for t in range(TYPES)]
    print(HEADER)
    try:
        for count in counts:
            browsers = [
                ("quorvel --watch FORCE=4", None, [EXE, "--watch", "--json", "FORCE=4"], quorvel_event),
                ("quorvel --watch FORCE=3 (avahi)", Avahi, [EXE, "--watch", "--json", "FORCE=3"], quorvel_event),
                ("avahi-browse -a -r -p -k", Avahi, ["avahi-browse", "-a", "-r", "-p", "-k"], avahi_event),
                ("python3-zeroconf, finding the types", None,
                 ["/usr/bin/python3", os.path.join(HERE, "zeroconf_browse.py"), str(count), NEAR], zeroconf_event),
                ("python3-zeroconf, types given", None,
                 ["/usr/bin/python3", os.path.join(HERE, "zeroconf_browse.py"), str(count), NEAR] + types,
                 zeroconf_event),
            ]
            for name, daemon, argv, on_line in browsers:
                pub = far.publish(count)
                d = daemon() if daemon else None
                try:
                    row(count, race(argv, count, on_line, name))
                finally:
                    if d:
                        d.close()
                    stop_publisher(pub)
    finally:
        far.close()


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
                    pub = far.publish(count)
                    d = Avahi()
                    try:
                        row(count, race(argv, count, on_line, name))
                    finally:
                        d.close()
                        stop_publisher(pub)
    finally:
        far.close()


def idle(count):
    far = FarSide()
    pub = far.publish(count)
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
        stop_publisher(pub)
        far.close()


if __name__ == "__main__":
    if sys.argv[1] == "idle":
        idle(int(sys.argv[2]))
    elif sys.argv[1] == "library":
        library([int(a) for a in sys.argv[2:]] or [100, 300])
    else:
        run([int(a) for a in sys.argv[1:]])
