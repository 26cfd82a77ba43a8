#!/usr/bin/python3
"""A hostile host on the link against `quorvel --watch --json FORCE=4`. Run by
bench/hostile_stress.sh inside netns-run, which makes the near namespace; the
far one, joined by a veth pair, holds the hostile host (bench/hostile_peer.py
send) and a genuine python3-zeroconf service ("Genuine", _qreal._tcp).

    hostile_stress.py [SCENARIO...]    instances pressure fdlimit types addresses churn
                                       (default: all)

HOSTILE_STRESS_KEEP=1 keeps each scenario's --watch output and standard
error; SHOW_LIMIT=S gives a service S seconds to be shown (default 15).

Scenarios: 3,000 instances of one type that never resolve ("instances"); the
same with 12,000, past the 10,000 records a link's cache holds ("pressure");
the 3,000 with quorvel at an open-file limit of 256 ("fdlimit"); 3,000 types;
20,000 addresses for one instance's host; 200 instances churned.

Each scenario: the genuine service is published, quorvel starts and shows it,
the hostile host floods, 2 s later the CPU is taken over 10 s of quiet, then
python3-zeroconf publishes "Late" of _qreal._tcp (a type already shown) and of
_qlate._tcp (a new type), each timed from the publisher's start (its probing
takes about a second), and finally quorvel gets SIGINT; kill -9 after 30 s
("did not exit"). The hostile host only announces, it answers no question.
Past the type limit a new type is not listed by design, so late(2) is "no"
in the types scenario.

Columns: peak threads, descriptors and resident memory over the whole run;
CPU in the quiet 10 s; seconds from SIGINT to exit and the exit code; bytes
--watch wrote; the late services; a figure of the scenario's own (instances
of the flooded type listed, flooded types listed, addresses listed for the
storm's instance, churn: live instances missing and removed ones still shown
by the --watch stream at the end of the quiet time, 12 s after the last
datagram), whether the genuine service was still listed at the end and how
often --watch said it was removed.
"""
import json
import os
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time

from discovery_race import FAR, FarSide
from procstats import Peaks, cpu_seconds

HERE = os.path.dirname(os.path.abspath(__file__))
EXE = os.environ["QUORVEL_EXE"]
PEER = os.path.join(HERE, "hostile_peer.py")
SHOW_LIMIT = float(os.environ.get("SHOW_LIMIT", "15"))  # seconds a service gets to be shown
EXIT_LIMIT = 30.0  # seconds after SIGINT before kill -9
SETTLE, QUIET = 2.0, 10.0
LOW_OPEN_FILES = 256  # the fdlimit scenario's limit
# The hostile host's part in each scenario.
FLOOD_OF = {"fdlimit": "instances"}


class WatchTail:
    """Follows the --watch --json output file and keeps the state it tells."""

    def __init__(self, path):
        self.path, self.stop = path, False
        self.types, self.instances, self.first_seen, self.removed = set(), {}, {}, {}
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        with open(self.path, "rb") as f:
            pending = b""
            while True:
                chunk = f.read(1 << 20)
                if not chunk:
                    if self.stop:
                        return
                    time.sleep(0.05)
                    continue
                pending += chunk
                *lines, pending = pending.split(b"\n")
                for line in lines:
                    self.apply(json.loads(line))

    def apply(self, ev):
        with self.lock:
            kind, stype = ev["event"], ev["type"]
            if kind == "type-added":
                self.types.add(stype)
            elif kind == "type-removed":
                self.types.discard(stype)
            elif kind in ("instance-added", "instance-changed"):
                key = (stype, ev["instance"]["name"])
                self.instances[key] = len(ev["instance"]["addresses"])
                self.first_seen.setdefault(key, time.monotonic())
            elif kind == "instance-removed":
                self.instances.pop((stype, ev["name"]), None)
                self.removed[(stype, ev["name"])] = self.removed.get((stype, ev["name"]), 0) + 1

    def shown(self, stype, name):
        with self.lock:
            return (stype, name) in self.instances

    def wait_shown(self, keys, since):
        """Seconds from `since` until each key is first shown, None if not in time."""
        deadline = since + SHOW_LIMIT
        while time.monotonic() < deadline and not all(k in self.first_seen for k in keys):
            time.sleep(0.05)
        with self.lock:
            return [self.first_seen[k] - since if k in self.first_seen else None for k in keys]

    def removals(self, stype, name):
        with self.lock:
            return self.removed.get((stype, name), 0)

    def done(self):
        self.stop = True
        self.thread.join()


class Publisher:
    def __init__(self, far, host, pairs):
        args = [a for pair in pairs for a in pair]
        self.p = subprocess.Popen(far.enter + ["/usr/bin/python3", PEER, "publish", host, FAR] + args,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.p.stdout.readline().strip() != "start":
            sys.exit("publisher did not start")
        self.started = time.monotonic()

    def ready(self):
        if self.p.stdout.readline().strip() != "ready":
            sys.exit("publisher did not register")

    def close(self):
        self.p.stdin.close()
        try:
            self.p.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


def scenario_figure(name, tail, live):
    with tail.lock:
        if name in ("instances", "pressure", "fdlimit"):
            return "%d flood instances listed" % sum(1 for t, _ in tail.instances if t == "_qflood._tcp.")
        if name == "types":
            return "%d flood types listed" % sum(1 for t in tail.types if t.startswith("_qt"))
        if name == "addresses":
            n = tail.instances.get(("_qstorm._tcp.", "Stormy"))
            return "storm instance not listed" if n is None else "%d addresses listed" % n
        shown = {n for t, n in tail.instances if t == "_qchurn._tcp."}
        return "%d live, %d missing, %d stale" % (len(live), len(live - shown), len(shown - live))


def stop_quorvel(q):
    start = time.monotonic()
    if q.poll() is not None:
        return "died", "%d" % q.returncode
    q.send_signal(signal.SIGINT)
    try:
        code = q.wait(timeout=EXIT_LIMIT)
        return "%.2f" % (time.monotonic() - start), ("%d" % code if code >= 0 else signal.Signals(-code).name)
    except subprocess.TimeoutExpired:
        q.kill()
        q.wait()
        return "did not exit", "KILL"


def seconds(s):
    return "no" if s is None else "yes %.2f" % s


def run(far, name, work):
    genuine = Publisher(far, "genuine.local.", [("Genuine", "_qreal._tcp.local.")])
    genuine.ready()
    out_path, err_path = os.path.join(work, name + ".out"), os.path.join(work, name + ".err")
    late = None
    def low_limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (LOW_OPEN_FILES, LOW_OPEN_FILES))
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        q = subprocess.Popen([EXE, "--watch", "--json", "FORCE=4"], stdout=out, stderr=err,
                             preexec_fn=low_limit if name == "fdlimit" else None)
    peaks, tail = Peaks(q.pid), WatchTail(out_path)
    try:
        if tail.wait_shown([("_qreal._tcp.", "Genuine")], time.monotonic())[0] is None:
            print("  (%s: the genuine service was not shown before the flood)" % name, flush=True)
        flood = subprocess.run(far.enter + ["/usr/bin/python3", PEER, "send", FLOOD_OF.get(name, name), FAR],
                               capture_output=True, text=True, timeout=120, check=True)
        live = set(json.loads(flood.stdout)) if name == "churn" else set()
        time.sleep(SETTLE)
        try:
            before, t0 = cpu_seconds(q.pid), time.monotonic()
            time.sleep(QUIET)
            cpu = "%.1f" % (100 * (cpu_seconds(q.pid) - before) / (time.monotonic() - t0))
        except FileNotFoundError:
            cpu = "-"
        figure = scenario_figure(name, tail, live)
        late = Publisher(far, "late.local.", [("Late", "_qreal._tcp.local."), ("Late", "_qlate._tcp.local.")])
        same_type, new_type = tail.wait_shown([("_qreal._tcp.", "Late"), ("_qlate._tcp.", "Late")], late.started)
        kept = "yes" if tail.shown("_qreal._tcp.", "Genuine") else "no"
        kept += ", removed %d times" % tail.removals("_qreal._tcp.", "Genuine")
        took, code = stop_quorvel(q)
    finally:
        if q.poll() is None:
            q.kill()
            q.wait()
        peaks.done()
        tail.done()
        for p in (late, genuine):
            if p:
                p.close()
    print("%-9s %7d %6d %7.1f %6s %12s %5s %11d %9s %9s  %s; genuine kept %s" %
          (name, peaks.threads, peaks.fds, peaks.rss / 1e6, cpu, took, code, os.path.getsize(out_path),
           seconds(same_type), seconds(new_type), figure, kept), flush=True)
    with open(err_path, errors="replace") as f:
        said = list(dict.fromkeys(l.strip() for l in f if l.strip()))
    return [(name, line) for line in said[:4]] + ([(name, "... %d more lines" % (len(said) - 4))] if len(said) > 4 else [])


def main(names):
    far = FarSide()
    work = tempfile.mkdtemp()
    notes = []
    print("quorvel: %s" % EXE)
    print("%-9s %7s %6s %7s %6s %12s %5s %11s %9s %9s  %s" % ("scenario", "threads", "fds", "rss_MB", "cpu_%",
                                                          "exit_s", "code", "watch_bytes", "late(1)", "late(2)",
                                                          "figure"))
    try:
        for name in names:
            notes += run(far, name, work)
    finally:
        far.close()
        if os.environ.get("HOSTILE_STRESS_KEEP"):
            print("outputs kept in %s" % work)
        else:
            subprocess.run(["rm", "-rf", work])
    print("(1) Late of _qreal._tcp, a type shown before the flood; (2) Late of _qlate._tcp, a new type")
    for name, line in notes:
        print("  %s stderr: %s" % (name, line))


if __name__ == "__main__":
    main(sys.argv[1:] or ["instances", "pressure", "fdlimit", "types", "addresses", "churn"])
