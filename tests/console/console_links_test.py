#!/usr/bin/python3
"""The built-in stack on every interface, end to end, inside `netns-run
--mount`. Other hosts are python3-zeroconf in network namespaces of their own,
each behind a veth pair; this namespace routes no multicast at all and has no
default route, as on a cable between two machines or an isolated lab link.

- two links with services on each: all listed, each address with its interface;
- an IPv6-only link: the instance is listed with its IPv6 address;
- a link that comes while --watch runs is asked on, and its services leave
  when it goes down;
- a namespace with no multicast interface: --list, --watch and --register
  exit 3 with the reason on one line;
- a registration on two links: each link's browser resolves it to that link's
  address;
- a registration beside an avahi-daemon that holds this host's name with two
  addresses on one link: it completes under its own name, and no browser sees
  a renamed instance;
- 100 interfaces with IPv4 addresses made before the link to another host:
  that host's service is listed, and the interfaces left out are named.
"""
import ipaddress
import json
import os
import select
import signal
import socket
import subprocess
import sys
import threading
import time

from peer_support import check, finish, sh

EXE = os.environ["QUORVEL_EXE"]
HERE = os.path.dirname(os.path.abspath(__file__))
NETNS = os.path.join(HERE, "..", "netns")
TYPE = "_qtest._tcp.local."
# Hang guards, not timing requirements: a link noticed by the stack is asked
# on within about two seconds and a link gone takes its instances within a few;
# without that a service on a new link would wait for a question minutes
# later, and one on a dead link for its records to expire.
NOTICED_WITHIN = 12.0


def services(prefix, count, port):
    return [{"type": TYPE, "name": "%s %d" % (prefix, i), "host": "%s-%d.local." % (prefix.lower(), i),
             "port": port + i, "txt": {"n": str(i)}} for i in range(count)]


class Peer:
    """Another host: a veth pair whose far end lives in the peer's own namespace."""

    def __init__(self, host_end, peer_end, host_ipv4=None, peer_ipv4=None, ipv6=False, publish=(), browse=None):
        self.host_end = host_end
        sh("ip", "link", "add", host_end, "type", "veth", "peer", "name", peer_end)
        if host_ipv4:
            sh("ip", "addr", "add", host_ipv4, "dev", host_end)
        setup = {"link": peer_end, "ipv4": peer_ipv4, "ipv6": ipv6, "services": list(publish), "browse": browse}
        self.p = subprocess.Popen(["unshare", "-n", "--", "/usr/bin/python3", os.path.join(HERE, "link_peer.py"),
                                   json.dumps(setup)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.p.stdout], [], [], 30)
        assert ready and self.p.stdout.readline().strip() == "waiting", "peer on %s did not start" % host_end
        sh("ip", "link", "set", peer_end, "netns", str(self.p.pid))
        self.up()
        ready, _, _ = select.select([self.p.stdout], [], [], 30)
        line = self.p.stdout.readline().split() if ready else []
        assert line[:1] == ["ready"], "peer on %s did not start" % host_end
        self.address = line[1]
        self.events = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def up(self):
        sh("ip", "link", "set", self.host_end, "multicast", "on")
        sh("ip", "link", "set", self.host_end, "up")
        self.up_at = time.monotonic()

    def _read(self):
        for line in self.p.stdout:
            with self.changed:
                self.events.append(json.loads(line))
                self.changed.notify_all()

    def wait(self, match, limit=20):
        with self.changed:
            return self.changed.wait_for(lambda: any(match(e) for e in self.events), timeout=limit)

    def stop(self):
        self.p.stdin.close()
        try:
            self.p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
        subprocess.run(["ip", "link", "del", self.host_end], capture_output=True)


def listed(wait=10):
    """`quorvel --list --json` with the built-in stack: exit code, document, stderr."""
    r = subprocess.run([EXE, "--list", "--json", "--wait", str(wait), "FORCE=4"], capture_output=True, text=True,
                       timeout=wait + 30)
    doc = json.loads(r.stdout) if r.returncode == 0 and r.stdout.strip() else {}
    types = {t["type"]: t for t in doc.get("types", [])}
    instances = {i["name"]: i for i in types.get("_qtest._tcp.", {}).get("instances", [])}
    return r.returncode, instances, r.stderr


def two_links():
    ones = Peer("h1", "p1", "10.1.0.1/24", "10.1.0.2/24", publish=services("One", 3, 8000))
    twos = Peer("h2", "p2", "10.2.0.1/24", "10.2.0.2/24", publish=services("Two", 3, 9000))
    try:
        routes = subprocess.run(["ip", "route", "show"], capture_output=True, text=True).stdout
        check("default" not in routes and "224.0.0.0" not in routes, "no default route, no multicast route")
        rc, instances, _ = listed()
        check(rc == 0, "--list exits 0")
        check(sorted(instances) == sorted(["One 0", "One 1", "One 2", "Two 0", "Two 1", "Two 2"]),
              "the services of both links are listed: %s" % sorted(instances))
        for name, inst in instances.items():
            want = [{"address": "10.1.0.2", "interface": "h1", "interfaces": ["h1"]}] if name.startswith("One") else \
                [{"address": "10.2.0.2", "interface": "h2", "interfaces": ["h2"]}]
            check(inst["addresses"] == want, "%s: its address with its interface: %s" % (name, inst["addresses"]))
    finally:
        ones.stop()
        twos.stop()


def ipv6_only():
    peer = Peer("h3", "p3", ipv6=True, publish=services("Six", 1, 7000))
    try:
        rc, instances, _ = listed()
        check(rc == 0 and list(instances) == ["Six 0"], "the IPv6-only host's service is listed: %s" % list(instances))
        got = instances.get("Six 0", {}).get("addresses", [])
        want = ipaddress.ip_address(peer.address)
        check(len(got) == 1 and ipaddress.ip_address(got[0]["address"].lower()) == want and got[0]["interface"] == "h3",
              "its IPv6 address %s on h3: %s" % (want, got))
    finally:
        peer.stop()


class Watch:
    """A running `quorvel --watch --json` and the events it wrote."""

    def __init__(self):
        self.p = subprocess.Popen([EXE, "--watch", "--json", "FORCE=4"], stdout=subprocess.PIPE, text=True)
        self.events = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            with self.changed:
                self.events.append((time.monotonic(), json.loads(line)))
                self.changed.notify_all()

    def when(self, event, name, limit):
        """When the event for the instance was written, or None."""
        def found():
            return next((t for t, e in self.events if e.get("event") == event and
                         (e.get("instance", {}).get("name") == name or e.get("name") == name)), None)
        with self.changed:
            self.changed.wait_for(lambda: found() is not None, timeout=limit)
            return found()

    def stop(self):
        self.p.send_signal(signal.SIGINT)
        return self.p.wait(timeout=10)


def link_comes_and_goes():
    ones = Peer("h1", "p1", "10.1.0.1/24", "10.1.0.2/24", publish=services("One", 1, 8000))
    watch = Watch()
    late = None
    try:
        check(watch.when("instance-added", "One 0", 20) is not None, "--watch shows the first link's service")
        late = Peer("h4", "p4", "10.4.0.1/24", "10.4.0.2/24", publish=services("Late", 2, 6000))
        came = late.up_at
        shown = [watch.when("instance-added", "Late %d" % i, NOTICED_WITHIN) for i in range(2)]
        check(all(shown), "a link that comes up is asked on: its services are shown")
        if all(shown):
            print("     shown %.2f s after the link came up" % (max(shown) - came), flush=True)
        sh("ip", "link", "set", "h4", "down")
        went = time.monotonic()
        removed = [watch.when("instance-removed", "Late %d" % i, NOTICED_WITHIN) for i in range(2)]
        check(all(removed), "a link that goes down takes its services with it")
        if all(removed):
            print("     removed %.2f s after the link went down" % (max(removed) - went), flush=True)
        check(watch.when("instance-removed", "One 0", 0) is None, "the other link's service stays")
        check(watch.stop() == 0, "Ctrl-C ends --watch with exit 0")
    finally:
        if watch.p.poll() is None:
            watch.p.kill()
        ones.stop()
        if late:
            late.stop()


def no_multicast_interface():
    # A namespace of its own in which no interface can carry multicast.
    for mode in (["--list"], ["--watch"], ["--register", "Printer", "_qtest._tcp", "631"]):
        r = subprocess.run(["unshare", "-n", "--", EXE] + mode + ["FORCE=4"], capture_output=True, text=True,
                           timeout=30)
        lines = r.stderr.splitlines()
        check(r.returncode == 3, "%s exits 3 when nothing can be listened on (got %d)" % (mode[0], r.returncode))
        check(lines == ["quorvel: the built-in mDNS stack cannot listen: no network interface is up and can carry "
                        "multicast"], "%s says why on one line: %s" % (mode[0], lines))
        check(r.stdout == "", "%s prints nothing on stdout: %r" % (mode[0], r.stdout))


class Registration:
    def __init__(self, name):
        self.p = subprocess.Popen([EXE, "--register", name, "_qtest._tcp", "631"], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.p.stdout], [], [], 30)
        self.name = self.p.stdout.readline().strip() if ready else None

    def stop(self):
        self.p.send_signal(signal.SIGTERM)
        return self.p.wait(timeout=10)


def full(name):
    return name + "." + TYPE


def registration_on_two_links():
    ones = Peer("h1", "p1", "10.1.0.1/24", "10.1.0.2/24", browse=TYPE)
    twos = Peer("h2", "p2", "10.2.0.1/24", "10.2.0.2/24", browse=TYPE)
    reg = Registration("Printer")
    try:
        check(reg.name == "Printer", "the registration completes: %r" % reg.name)
        for peer, mine, other in ((ones, "10.1.0.1", "10.2.0.1"), (twos, "10.2.0.1", "10.1.0.1")):
            def resolved(e):
                return e["event"] == "add" and e["name"] == full("Printer") and "addresses" in e
            check(peer.wait(resolved), "the browser on %s sees the service" % peer.host_end)
            adds = [e for e in peer.events if resolved(e)]
            addresses = adds[0]["addresses"] if adds else []
            check(mine in addresses and other not in addresses,
                  "on %s it resolves to that link's address %s: %s" % (peer.host_end, mine, addresses))
        check(reg.stop() == 0, "SIGTERM ends the registration with exit 0")
        for peer in (ones, twos):
            check(peer.wait(lambda e: e["event"] == "remove" and e["name"] == full("Printer")),
                  "its goodbyes reach %s" % peer.host_end)
    finally:
        if reg.p.poll() is None:
            reg.p.kill()
        ones.stop()
        twos.stop()


def beside_avahi():
    work = subprocess.run(["mktemp", "-d"], capture_output=True, text=True).stdout.strip()
    os.makedirs(work + "/services")
    # avahi-up's daemon uses the interface named q0: this host's end, with two addresses.
    peer = Peer("q0", "p5", "10.5.0.1/24", "10.5.0.2/24", browse=TYPE)
    sh("ip", "addr", "add", "10.5.0.3/24", "dev", "q0")
    reg = None
    try:
        sh(os.path.join(NETNS, "avahi-up"), work + "/services", socket.gethostname(), work + "/state")
        # The daemon has claimed this host's name with both addresses once it answers for it.
        for _ in range(100):
            r = subprocess.run(["avahi-resolve", "-4", "-n", socket.gethostname() + ".local"], capture_output=True,
                               text=True, timeout=10)
            if r.returncode == 0 and r.stdout.strip():
                break
            time.sleep(0.1)
        reg = Registration("Printer")
        check(reg.name == "Printer", "the registration completes under its own name: %r" % reg.name)
        check(peer.wait(lambda e: e["event"] == "add" and e["name"] == full("Printer") and "addresses" in e),
              "the browser sees it")
        check(reg.stop() == 0, "SIGTERM ends the registration with exit 0")
        check(peer.wait(lambda e: e["event"] == "remove" and e["name"] == full("Printer")), "its goodbyes arrive")
        renamed = sorted({e["name"] for e in peer.events if e["name"] != full("Printer")})
        check(renamed == [], "no renamed instance was ever seen: %s" % renamed)
    finally:
        if reg and reg.p.poll() is None:
            reg.p.kill()
        subprocess.run([os.path.join(NETNS, "avahi-down"), work + "/state"], capture_output=True)
        peer.stop()
        subprocess.run(["rm", "-rf", work])


def many_interfaces():
    """100 interfaces with IPv4 addresses, as a host of containers has, made
    before the link to another host: past the 20 IPv4 group memberships one
    socket may hold, and past the 64 links the stack takes, the link with the
    multicast route is still used and the others left out are named."""
    pairs = 50  # veth pairs, both ends here: 100 interfaces that are up
    batch = []
    for i in range(pairs):
        batch += ["link add x%d type veth peer name x%d" % (2 * i, 2 * i + 1)]
        for end in (2 * i, 2 * i + 1):
            batch += ["addr add 10.200.%d.1/24 dev x%d" % (end, end), "link set x%d multicast on" % end,
                      "link set x%d up" % end]
    subprocess.run(["ip", "-batch", "-"], input="\n".join(batch) + "\n", text=True, check=True)
    peer = Peer("h7", "p7", "10.7.0.1/24", "10.7.0.2/24", publish=services("Many", 1, 5000))
    sh("ip", "route", "add", "224.0.0.0/4", "dev", "h7")
    try:
        rc, instances, err = listed()
        check(rc == 0, "--list exits 0 (got %d)" % rc)
        check(list(instances) == ["Many 0"], "the service behind the 101st interface is listed: %s" % list(instances))
        said = [line for line in err.splitlines() if "not used" in line]
        print("     " + "\n     ".join(said), flush=True)
        # h7 and 63 of the others are used; 37 are not, twelve named and the rest counted.
        check(any("at most 64 interfaces are used; not used, as they have no default, gateway or multicast route: x"
                  in line and line.endswith(" and 25 more") for line in said),
              "the interfaces left out are named with the reason")
        check(not any("refused" in line for line in err.splitlines()),
              "no interface is refused a group membership: %s" % err.strip()[:300])
    finally:
        peer.stop()
        subprocess.run(["ip", "-batch", "-"], input="".join("link del x%d\n" % (2 * i) for i in range(pairs)),
                       text=True, capture_output=True)


def main():
    if os.environ.get("QUORVEL_NETNS") != "1":
        sys.exit("run under netns-run --mount")
    # Nothing routes multicast here, and loopback carries none.
    subprocess.run(["ip", "route", "del", "224.0.0.0/4"], capture_output=True)
    sh("ip", "link", "set", "lo", "multicast", "off")
    # New links are usable at once, without the wait of duplicate address detection.
    sh("sysctl", "-q", "-w", "net.ipv6.conf.default.accept_dad=0")
    only = sys.argv[1:]  # scenario names, to run a few of them
    for scenario in (two_links, ipv6_only, link_comes_and_goes, no_multicast_interface, registration_on_two_links,
                     beside_avahi, many_interfaces):
        if only and scenario.__name__ not in only:
            continue
        print("--- " + scenario.__name__, flush=True)
        scenario()
    finish(say_pass=True)


if __name__ == "__main__":
    main()
