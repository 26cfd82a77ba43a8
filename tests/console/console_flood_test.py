#!/usr/bin/python3
"""quorvel --watch with the built-in stack at an open-file limit of 256,
inside a network namespace: another host on the link (127.0.0.2) floods
3,000 instances of one type that never resolve. A service python3-zeroconf
publishes after the flood is still shown (the flood's resolves give their
turns up), the service shown before the flood is never removed, and Ctrl-C
ends --watch with exit 0. The seconds the late service took are printed, not
judged: speed is the benchmark's part (bench/hostile_stress.sh)."""
import json
import os
import signal
import struct
import subprocess
import tempfile
import threading
import time

from peer_support import GUARD_FACTOR, check, finish, open_file_limit, other_host_socket, publisher, wire_name

EXE = os.environ["QUORVEL_EXE"]
HERE = os.path.dirname(os.path.abspath(__file__))
OPEN_FILES = 256
FLOOD, PER_DATAGRAM, PASSES = 3000, 20, 2
GUARD = 30.0 * GUARD_FACTOR  # seconds: a hang guard, not a timing requirement
META = "_services._dns-sd._udp.local."
REAL, FLOODED = "_qreal._tcp.local.", "_qflood._tcp.local."
SHOWN_REAL, SHOWN_FLOODED = "_qreal._tcp.", "_qflood._tcp."  # as --json names them


def real_service(name, host, address):
    return publisher({"services": [{"type": REAL, "name": name, "host": host, "port": 9000, "addresses": [address],
                                    "txt": {"genuine": "1"}}]})


def response(records):
    """An mDNS response of PTR records (RFC 6762 section 18), uncompressed."""
    out = struct.pack("!HHHHHH", 0, 0x8400, 0, len(records), 0, 0)
    for owner, target in records:
        rdata = wire_name(target)
        out += wire_name(owner) + struct.pack("!HHIH", 12, 1, 4500, len(rdata)) + rdata
    return out


def flood():
    """Pointers to instances that have no SRV anywhere, from a host of their own."""
    s = other_host_socket()
    datagrams = []
    for first in range(0, FLOOD, PER_DATAGRAM):
        records = [(META, FLOODED)] + [(FLOODED, "Flood %04d.%s" % (i, FLOODED))
                                       for i in range(first, first + PER_DATAGRAM)]
        datagrams.append(response(records))
    for _ in range(PASSES):
        for d in datagrams:
            s.sendto(d, ("224.0.0.251", 5353))
            time.sleep(0.002)
        time.sleep(1)
    s.close()


class Watch:
    """`quorvel --watch --json FORCE=4` under the open-file limit, its
    events gathered by a thread of its own."""

    def __init__(self):
        self.stderr = tempfile.TemporaryFile()
        self.p = subprocess.Popen([EXE, "--watch", "--json", "FORCE=4"], stdout=subprocess.PIPE,
                                  stderr=self.stderr, preexec_fn=open_file_limit(OPEN_FILES))
        self.events, self.lock = [], threading.Condition()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.p.stdout:
            with self.lock:
                self.events.append(json.loads(line))
                self.lock.notify_all()

    def wait(self, match, limit=GUARD):
        """Seconds until an event that matches, or None."""
        start = time.monotonic()
        with self.lock:
            if self.lock.wait_for(lambda: any(match(e) for e in self.events), timeout=limit):
                return time.monotonic() - start
        return None

    def any(self, match):
        with self.lock:
            return any(match(e) for e in self.events)

    def stop(self):
        self.p.send_signal(signal.SIGINT)
        try:
            return self.p.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
            return None


def added(name, stype=SHOWN_REAL):
    return lambda e: e["event"] == "instance-added" and e["type"] == stype and e["instance"]["name"] == name


def main():
    genuine = real_service("Genuine", "genuine.local.", "10.0.0.1")
    late = None
    watch = Watch()
    try:
        check(watch.wait(added("Genuine")) is not None, "the genuine service is shown before the flood")
        flood()
        check(watch.wait(lambda e: e["event"] == "type-added" and e["type"] == SHOWN_FLOODED) is not None,
              "the flood's type is listed")
        time.sleep(2)  # the flood's resolves hold every turn by now
        start = time.monotonic()
        late = real_service("Late", "late.local.", "10.0.0.2")
        shown = watch.wait(added("Late"))
        check(shown is not None, "a service published after the flood is shown (%s)" %
              ("%.1f s after its publisher started" % (time.monotonic() - start) if shown is not None else "not shown"))
        check(not watch.any(lambda e: e["event"] == "instance-removed" and e.get("name") == "Genuine"),
              "the genuine service was never removed")
    finally:
        code = watch.stop()
        for p in (late, genuine):
            if p:
                p.terminate()
                p.wait(timeout=10)
    check(code == 0, "Ctrl-C ends --watch with exit 0 (got %s)" % code)
    watch.stderr.seek(0)
    said = watch.stderr.read().decode(errors="replace").strip()
    if said:
        print("  stderr: " + said.replace("\n", "\n  stderr: "), flush=True)
    finish()


if __name__ == "__main__":
    main()
