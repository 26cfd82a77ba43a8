#!/usr/bin/python3
"""After a flood: what a browser sends and spends, minute by minute. Run by
bench/flood_quiet.sh inside `netns-run --mount`, which makes the near
namespace; the far one, joined by a veth pair, holds the hostile host
(bench/hostile_peer.py send instances: 3,000 pointers of one type, TTL 4,500,
whose SRV never comes) and a counter of the query datagrams that reach it.

    flood_quiet.py [MINUTES]    (default 6)

Browsers, each on its own run: `quorvel --watch --json FORCE=4`, and
avahi-daemon with `avahi-browse -a -r -p` on it (the daemon resolves what the
browser lists, as on a desktop; its CPU is the daemon's and the browser's).
Per minute after the flood: the query datagrams the browser's side sent and
the questions they held, and its CPU seconds. After the last minute a
python3-zeroconf service is published on the far side and the seconds until
quorvel lists it are printed.
"""
import json
import os
import select
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

from discovery_race import FAR, NEAR, Avahi, FarSide
from procstats import cpu_seconds

HERE = os.path.dirname(os.path.abspath(__file__))
EXE = os.environ["QUORVEL_EXE"]
PEER = os.path.join(HERE, "hostile_peer.py")
COUNTER = """
import socket, struct, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
s.bind(("", 5353))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton("224.0.0.251") + socket.inet_aton(sys.argv[1]))
s.settimeout(0.5)
while True:
    try:
        data, source = s.recvfrom(9000)
    except socket.timeout:
        continue
    if source[0] != sys.argv[2] or len(data) < 12:
        continue
    flags, questions = struct.unpack("!H", data[2:4])[0], struct.unpack("!H", data[4:6])[0]
    if not flags & 0x8000:
        print("%.3f %d" % (time.monotonic(), questions), flush=True)
"""


class Counter:
    """Query datagrams from the near side, as the far side receives them."""

    def __init__(self, far):
        self.p = subprocess.Popen(far.enter + ["/usr/bin/python3", "-c", COUNTER, FAR, NEAR],
                                  stdout=subprocess.PIPE, text=True)
        self.seen = []  # (monotonic seconds, questions)
        self.lock = threading.Lock()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.p.stdout:
            at, questions = line.split()
            with self.lock:
                self.seen.append((float(at), int(questions)))

    def between(self, start, end):
        with self.lock:
            got = [q for at, q in self.seen if start <= at < end]
        return len(got), sum(got)

    def close(self):
        self.p.kill()
        self.p.wait()


def watch_minutes(label, pids, counter, minutes, flood_end):
    print("%s" % label, flush=True)
    print("  %6s %9s %9s %8s" % ("minute", "datagrams", "questions", "cpu_s"), flush=True)
    cpu_before = sum(cpu_seconds(p) for p in pids)
    for minute in range(1, minutes + 1):
        end = flood_end + 60 * minute
        time.sleep(max(0.0, end - time.monotonic()))
        datagrams, questions = counter.between(end - 60, end)
        cpu_now = sum(cpu_seconds(p) for p in pids)
        print("  %6d %9d %9d %8.2f" % (minute, datagrams, questions, cpu_now - cpu_before), flush=True)
        cpu_before = cpu_now


def flood(far):
    subprocess.run(far.enter + ["/usr/bin/python3", PEER, "send", "instances", FAR], capture_output=True, text=True,
                   timeout=120, check=True)
    return time.monotonic()


def late_service(far, out_path):
    """Seconds from a late publisher's start until quorvel's --watch lists it."""
    late = subprocess.Popen(far.enter + ["/usr/bin/python3", PEER, "publish", "late.local.", FAR, "Late",
                                         "_qlate._tcp.local."], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True)
    started = time.monotonic()
    try:
        while time.monotonic() - started < 30:
            with open(out_path) as f:
                for line in f:
                    ev = json.loads(line)
                    if ev["event"] == "instance-added" and ev["instance"]["name"] == "Late":
                        return time.monotonic() - started
            time.sleep(0.05)
        return None
    finally:
        late.stdin.close()
        late.wait(timeout=30)


def run_quorvel(far, counter, minutes, work):
    out_path = os.path.join(work, "watch.out")
    with open(out_path, "w") as out:
        q = subprocess.Popen([EXE, "--watch", "--json", "FORCE=4"], stdout=out, stderr=subprocess.DEVNULL)
    try:
        time.sleep(2)
        end = flood(far)
        watch_minutes("quorvel --watch FORCE=4", [q.pid], counter, minutes, end)
        took = late_service(far, out_path)
        print("  a service published after the flood: %s" % ("listed after %.2f s" % took if took else "not listed"))
    finally:
        q.terminate()
        q.wait(timeout=30)


def run_avahi(far, counter, minutes):
    daemon = Avahi()
    try:
        browse = subprocess.Popen(["avahi-browse", "-a", "-r", "-p"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        pid_file = os.path.join(daemon.work, "state", "avahi.pid")
        daemon_pid = int(open(pid_file).read().split()[0]) if os.path.exists(pid_file) else None
        try:
            time.sleep(2)
            end = flood(far)
            pids = [browse.pid] + ([daemon_pid] if daemon_pid else [])
            watch_minutes("avahi-daemon with avahi-browse -a -r -p", pids, counter, minutes, end)
        finally:
            browse.terminate()
            browse.wait(timeout=30)
    finally:
        daemon.close()


def main():
    minutes = int(sys.argv[1]) if len(sys.argv) > 1 else 6
    far = FarSide()
    work = tempfile.mkdtemp()
    try:
        counter = Counter(far)
        try:
            run_quorvel(far, counter, minutes, work)
            # The far side forgets nothing between runs but the flood, which
            # only ever announced: the daemon meets the same flood anew.
            run_avahi(far, counter, minutes)
        finally:
            counter.close()
    finally:
        far.close()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
