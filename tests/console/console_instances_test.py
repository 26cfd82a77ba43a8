#!/usr/bin/python3
"""quorvel --watch with the built-in stack inside a network namespace, at an
open-file limit of 256 (soft and hard):

- python3-zeroconf publishes 1,000 instances of one type: every one is
  listed, and the program holds a handful of threads and descriptors, read
  from /proc, whatever the count;
- a printer announces a new TXT record, a new port and a new address: each
  is printed as instance-changed with the new values;
- a host announces an instance whose SRV record it never renews: once the
  record expires the instance is printed as removed;
- SIGTERM ends the program at once with exit 0 (the seconds are printed; the
  guard only catches a hang).
"""
import json
import os
import select
import signal
import socket
import struct
import subprocess
import time

from peer_support import (GUARD_FACTOR, check, finish, open_file_limit, other_host_socket, publisher, start_ready,
                          stop_publisher, tell, threads_and_descriptors, wait_until_quiet, wire_name)

EXE = os.environ["QUORVEL_EXE"]
HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.join(os.path.dirname(os.path.dirname(HERE)), "bench")
OPEN_FILES = 256
COUNT = 1000
MAX_THREADS = 16
MAX_DESCRIPTORS = 32
GUARD = 60.0  # seconds: a hang guard, not a timing requirement
# The publisher's 1,000 registrations keep python busy for a while on a
# loaded machine; the guard for all of them to be listed is longer.
SCALE_GUARD = 200.0 * min(GUARD_FACTOR, 2)
SCALE, PRINTER, FLEETING = "_qscale._tcp.local.", "_qprint._tcp.local.", "_qfleet._tcp.local."


class Watch:
    """quorvel --watch --json, its events read as they come."""

    def __init__(self):
        self.p = subprocess.Popen([EXE, "--watch", "--json", "FORCE=4"], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, preexec_fn=open_file_limit(OPEN_FILES))
        self.events = []

    def wait_for(self, done, guard=GUARD):
        """Reads events until done(event) holds for one; returns it or None."""
        end = time.monotonic() + guard
        while time.monotonic() < end:
            ready, _, _ = select.select([self.p.stdout], [], [], max(0.0, end - time.monotonic()))
            if not ready:
                break
            line = self.p.stdout.readline()
            if not line:
                break
            event = json.loads(line)
            self.events.append(event)
            if done(event):
                return event
        return None

    def instance(self, event, name):
        return event.get("instance", {}).get("name") == name


def record(owner, rtype, ttl, rdata, flush=False):
    return wire_name(owner) + struct.pack("!HHIH", rtype, 1 | (0x8000 if flush else 0), ttl, len(rdata)) + rdata


def fleeting_announcement():
    """A service whose SRV and TXT records live 12 seconds; its host never
    answers a question, so nothing renews them (RFC 6762 section 5.2)."""
    instance = "Fleeting." + FLEETING
    records = [
        record("_services._dns-sd._udp.local.", 12, 4500, wire_name(FLEETING)),
        record(FLEETING, 12, 4500, wire_name(instance)),
        record(instance, 33, 12, struct.pack("!HHH", 0, 0, 7000) + wire_name("fleeting.local."), True),
        record(instance, 16, 12, b"\x05a=one", True),
        record("fleeting.local.", 1, 120, socket.inet_aton("10.9.9.9"), True),
    ]
    return struct.pack("!HHHHHH", 0, 0x8400, 0, len(records), 0, 0) + b"".join(records)


def announce_fleeting():
    s = other_host_socket()
    s.sendto(fleeting_announcement(), ("224.0.0.251", 5353))
    s.close()


def main():
    # --watch listens before the thousand are announced: what it shows then
    # comes from the announcements, not from a responder too busy to answer
    # every question on a loaded machine.
    watch = Watch()
    many = start_ready(["/usr/bin/python3", os.path.join(BENCH, "zeroconf_many.py"), str(COUNT), SCALE,
                        "scale.local.", "10.1.0.1"], GUARD)
    printer_spec = {"services": [{"type": PRINTER, "name": "Printer", "host": "printer.local.", "port": 631,
                                  "addresses": ["10.0.0.5"], "txt": {"state": "idle"}}]}
    wait_until_quiet(many.pid)
    printer = publisher(printer_spec, GUARD)
    try:
        listed = set()
        watch.wait_for(lambda e: e["event"] == "instance-added" and e["type"] == SCALE[:-len("local.")] and
                       listed.add(e["instance"]["name"]) is None and len(listed) == COUNT, SCALE_GUARD)
        check(len(listed) == COUNT, "all %d instances of one type listed at an open-file limit of %d (%d)" %
              (COUNT, OPEN_FILES, len(listed)))
        threads, descriptors = threads_and_descriptors(watch.p.pid)
        print("     %d instances: %d threads, %d descriptors" % (len(listed), threads, descriptors))
        check(threads <= MAX_THREADS, "at most %d threads (%d)" % (MAX_THREADS, threads))
        check(descriptors <= MAX_DESCRIPTORS, "at most %d descriptors (%d)" % (MAX_DESCRIPTORS, descriptors))

        added = watch.wait_for(lambda e: e["event"] == "instance-added" and watch.instance(e, "Printer"))
        added = added or next((e for e in watch.events if e["event"] == "instance-added" and
                               watch.instance(e, "Printer")), None)
        check(added is not None and added["instance"]["txt"] == ["state=idle"], "the printer is listed idle")
        for change, want, what in [
            ('{"txt": {"state": "printing"}}', lambda i: i["txt"] == ["state=printing"], "a new TXT record"),
            ('{"port": 632}', lambda i: i["port"] == 632, "a new port"),
            ('{"addresses": ["10.0.0.6"]}', lambda i: [a["address"] for a in i["addresses"]] == ["10.0.0.6"],
             "a new address"),
        ]:
            check(tell(printer, "update Printer " + change) == "updated", "the printer announces " + what)
            changed = watch.wait_for(lambda e: e["event"] == "instance-changed" and watch.instance(e, "Printer") and
                                     want(e["instance"]))
            check(changed is not None, what + " is printed as instance-changed with the new value")
            if changed is None:
                last = [e for e in watch.events if watch.instance(e, "Printer")][-1:]
                print("     the printer as last printed: %s" % json.dumps(last))
            # The responder announces a change more than once; the next change
            # comes after those (RFC 6762 section 10.2 keeps what was heard
            # within the last second when a new record flushes the old).
            time.sleep(3)

        announce_fleeting()
        fleeting = watch.wait_for(lambda e: e["event"] == "instance-added" and watch.instance(e, "Fleeting"))
        check(fleeting is not None, "the instance whose SRV is never renewed is listed")
        gone = watch.wait_for(lambda e: e["event"] == "instance-removed" and e.get("name") == "Fleeting")
        check(gone is not None, "it is removed once its SRV record expired")

        started = time.monotonic()
        watch.p.send_signal(signal.SIGTERM)
        try:
            code = watch.p.wait(timeout=10 * GUARD_FACTOR)
        except subprocess.TimeoutExpired:
            code = None
        took = time.monotonic() - started
        print("     SIGTERM with %d instances listed: exit after %.2f s" % (COUNT, took))
        check(code == 0, "SIGTERM ends it with exit 0 (%s)" % code)
        check(took < 5 * GUARD_FACTOR, "SIGTERM is not stuck behind the instances (%.2f s)" % took)
        stderr = watch.p.stderr.read()
        check(stderr == "", "nothing on stderr: %r" % stderr[-300:])
    finally:
        if watch.p.poll() is None:
            watch.p.kill()
        for p in (many, printer):
            stop_publisher(p, 20)
    finish()


if __name__ == "__main__":
    main()
