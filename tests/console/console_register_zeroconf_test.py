#!/usr/bin/python3
"""quorvel --register against python3-zeroconf, inside `netns-run --veth`: the
service is seen by zeroconf's browser with its SRV, A and the TXT it was
given (in the order given, "note=" an empty value); a name a zeroconf responder already holds comes back as "Printer (1)";
SIGTERM sends goodbyes that make the browser drop it; the command line's
error rules; and -quit with a console switch and no running copy exits 0 at
once, saying so on stderr and browsing nothing."""
import os
import select
import signal
import socket
import subprocess
import threading
import time

from zeroconf import IPVersion, ServiceBrowser, ServiceListener, Zeroconf

from peer_support import check, finish, publisher

EXE = os.environ["QUORVEL_EXE"]
HERE = os.path.dirname(os.path.abspath(__file__))
TYPE = "_qtest._tcp.local."
LINK = "169.254.53.1"  # the veth end multicast is routed over


def host_addresses():
    """Every IPv4 address of this host: each link announces its own."""
    out = subprocess.run(["ip", "-4", "-o", "addr", "show"], capture_output=True, text=True).stdout
    return {line.split()[3].split("/")[0] for line in out.splitlines()}


class Registration:
    """A running `quorvel --register`; `name` is the line it printed."""

    def __init__(self, *args):
        self.p = subprocess.Popen([EXE, "--register"] + list(args), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.p.stdout], [], [], 20)
        self.name = self.p.stdout.readline().strip() if ready else None

    def stop(self):
        self.p.send_signal(signal.SIGTERM)
        try:
            return self.p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
            return None


class Seen(ServiceListener):
    """The browser's events in order, as ("add" or "remove", name)."""

    def __init__(self):
        self.events = []
        self.changed = threading.Condition()

    def _note(self, what, name):
        with self.changed:
            self.events.append((what, name))
            self.changed.notify_all()

    def add_service(self, zc, type_, name):
        self._note("add", name)

    def remove_service(self, zc, type_, name):
        self._note("remove", name)

    def update_service(self, zc, type_, name):
        pass

    def mark(self):
        with self.changed:
            return len(self.events)

    def wait(self, event, since=0, limit=20):
        with self.changed:
            return self.changed.wait_for(lambda: event in self.events[since:], timeout=limit)

    def since(self, start):
        with self.changed:
            return list(self.events[start:])


def responder(name):
    spec = {"interfaces": [LINK], "services": [
        {"type": TYPE, "name": name, "host": "zchost.local.", "port": 9100, "addresses": ["10.0.0.9"],
         "txt": {"owner": "zeroconf"}}]}
    return publisher(spec)


def command_line_rules():
    cases = [
        (["--register"], "needs a name, a service type and a port"),
        (["--register", "P", "_qtest._tcp"], "needs a name, a service type and a port"),
        (["--register", "P", "_qtest._tcp", "70000"], "the port must be a number"),
        (["--register", "P", "_qtest._tcp", "http"], "the port must be a number"),
        (["--register", "x" * 64, "_qtest._tcp", "80"], "1 to 63 bytes"),
        (["--register", "P", "_qtest._tcp", "80", "k=" + "v" * 300], "longer than 255 bytes"),
        (["--register", "P", "_qtest._tcp", "80", "=v"], "needs a key"),
        (["--register", "P", "_qtest..tcp", "80"], "the form _name._tcp or _name._udp"),
        (["--register", "P", "ipp.tcp", "80"], "the form _name._tcp or _name._udp"),
        (["--register", "P", "_a._b._c._d._tcp", "80"], "the form _name._tcp or _name._udp"),
        (["--bogus", "--register", "P", "_qtest._tcp", "80"], "unknown parameter"),
    ]
    for args, text in cases:
        r = subprocess.run([EXE] + args, capture_output=True, text=True, timeout=20)
        first = r.stderr.splitlines()[0] if r.stderr else ""
        check(r.returncode == 2 and text in first and r.stdout == "",
              "%s: exit 2 with a clear message (%d, %r)" % (" ".join(a[:20] for a in args), r.returncode, first[:90]))
    r = subprocess.run([EXE, "--help"], capture_output=True, text=True, timeout=20)
    check("--register NAME TYPE PORT" in r.stdout, "--help names --register")


def quit_first():
    start = time.monotonic()
    r = subprocess.run([EXE, "-quit", "--list"], capture_output=True, text=True, timeout=20)
    took = time.monotonic() - start
    check(r.returncode == 0 and r.stdout == "" and r.stderr == "" and took < 3,
          "-quit --list with no running copy exits 0 at once without output (%.1f s)" % took)


def seen_by_browser(zc, seen):
    reg = Registration("Printer", "_qtest._tcp", "631", "txtvers=1", "note=", "duplex", "k=v", "path=/a b")
    check(reg.name == "Printer", "the registration prints the name it got: %r" % reg.name)
    full = "Printer." + TYPE
    check(seen.wait(("add", full)), "zeroconf's browser sees the service")
    info = zc.get_service_info(TYPE, full, timeout=5000)
    check(info is not None, "zeroconf resolves it")
    if info is not None:
        check(info.port == 631, "SRV port 631: %s" % info.port)
        check(info.server == socket.gethostname() + ".local.", "SRV target is this host: %s" % info.server)
        # Each link announces its own addresses; this zeroconf also hears the
        # loopback link's, as its socket takes in every group joined on the host.
        v4 = [a for a in info.parsed_addresses() if ":" not in a]
        # One namespace: the browser also hears the other links' records (and
        # takes those from its own address for its own); which link gives
        # which address is the links test's part.
        check(v4 and set(v4) <= host_addresses(), "A records of this host: %s" % info.parsed_addresses())
        # RFC 6763 section 6.4: "note=" is an empty value, "duplex" a boolean
        # attribute; the strings keep the order given.
        check(info.properties == {b"txtvers": b"1", b"note": b"", b"duplex": None, b"k": b"v", b"path": b"/a b"},
              "TXT as given: %s" % info.properties)
        check(info.text == b"\x09txtvers=1\x05note=\x06duplex\x03k=v\x09path=/a b",
              "TXT strings in the order given: %r" % info.text)
    code = reg.stop()
    check(code == 0, "SIGTERM ends it with exit 0 (got %s)" % code)
    check(seen.wait(("remove", full)), "its goodbyes make the browser drop it")


def renamed_beside_responder(seen):
    start = seen.mark()
    peer = responder("Printer")
    try:
        check(seen.wait(("add", "Printer." + TYPE), start), "the browser sees the responder's service")
        reg = Registration("Printer", "_qtest._tcp", "631")
        check(reg.name == "Printer (1)", "a name the responder holds comes back as 'Printer (1)': %r" % reg.name)
        full = "Printer (1)." + TYPE
        check(seen.wait(("add", full), start), "the browser sees the renamed service")
        code = reg.stop()
        check(code == 0, "SIGTERM ends it with exit 0 (got %s)" % code)
        check(seen.wait(("remove", full), start), "the renamed service is dropped after its goodbyes")
        check(("remove", "Printer." + TYPE) not in seen.since(start),
              "the responder's own service stays: %s" % seen.since(start))
    finally:
        peer.terminate()
        peer.wait(timeout=10)


def main():
    command_line_rules()
    quit_first()
    zc = Zeroconf(interfaces=[LINK], ip_version=IPVersion.V4Only)
    seen = Seen()
    browser = ServiceBrowser(zc, TYPE, seen)
    try:
        seen_by_browser(zc, seen)
        renamed_beside_responder(seen)
    finally:
        browser.cancel()
        zc.close()
    finish()


if __name__ == "__main__":
    main()
