#!/usr/bin/python3
"""Two copies of the program, each on a host of its own (network and host-name
namespaces, joined by a veth pair), register "Printer" at the same moment:
exactly one renames (RFC 6762 section 8.2: the simultaneous probes are
settled by the tie-break, not by both giving the name up). Run inside
`netns-run`."""
import os
import signal
import subprocess
import sys

from peer_support import check, finish, line_of

EXE = os.environ["QUORVEL_EXE"]
HERE = os.path.dirname(os.path.abspath(__file__))


class Host:
    """`quorvel --register Printer` on a host of its own behind one end of the pair."""

    def __init__(self, link, address, hostname):
        self.p = subprocess.Popen(
            ["unshare", "-n", "-u", "--", "/usr/bin/python3", os.path.join(HERE, "own_host.py"), link, address,
             hostname, "--", EXE, "--register", "Printer", "_qtest._tcp", "631"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        assert line_of(self.p, 30) == "waiting", "host %s did not start" % hostname
        subprocess.run(["ip", "link", "set", link, "netns", str(self.p.pid)], check=True)
        assert line_of(self.p, 30) == "ready", "host %s was not set up" % hostname
        self.hostname = hostname

    def go(self):
        self.p.stdin.write("go\n")
        self.p.stdin.flush()

    def stop(self):
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGTERM)
        try:
            self.p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


def race(first, second):
    subprocess.run(["ip", "link", "add", "r0", "type", "veth", "peer", "name", "r1"], check=True)
    hosts = [Host("r0", "10.9.0.1/24", first), Host("r1", "10.9.0.2/24", second)]
    try:
        for h in hosts:
            h.go()
        names = [line_of(h.p, 30) for h in hosts]
        print("     %s: %r, %s: %r" % (first, names[0], second, names[1]), flush=True)
        check(sorted(names) == ["Printer", "Printer (1)"],
              "exactly one of %s and %s renames: %s" % (first, second, names))
    finally:
        for h in hosts:
            h.stop()
            for line in h.p.stderr.read().splitlines():
                print("     %s: %s" % (h.hostname, line), flush=True)
        subprocess.run(["ip", "link", "del", "r0"], capture_output=True)


def main():
    if os.environ.get("QUORVEL_NETNS") != "1":
        sys.exit("run under netns-run")
    # Either host may hold the later data; neither order may cost both the
    # name. How close the two starts come varies, so the race runs a few times.
    for _ in range(2):
        race("hosta", "hostb")
        race("hostb", "hosta")
    finish(say_pass=True)


if __name__ == "__main__":
    main()
