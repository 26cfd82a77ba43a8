"""What the scripts that test the program against its peers share: checks
that keep their failures, python3-zeroconf publishers started and told,
network namespaces held open, mDNS datagrams from another host of the link,
and what /proc says of a process. Every script runs inside a private network
namespace of its own (netns-run)."""
import json
import os
import resource
import select
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PUBLISH = os.path.join(HERE, "zeroconf_publish.py")
FAILURES = []
# Hang guards are this much longer in a sanitizer build, where the program
# runs many times slower (ThreadSanitizer most).
GUARD_FACTOR = 10 if os.environ.get("QUORVEL_SANITIZE") else 1


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        FAILURES.append(what)


def finish(say_pass=False):
    """Ends the checks: exit 1 saying how many failed, else on."""
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    if say_pass:
        print("PASS")


def line_of(p, limit):
    """The child's next output line, stripped, or None after `limit` seconds."""
    ready, _, _ = select.select([p.stdout], [], [], limit)
    return p.stdout.readline().strip() if ready else None


def start_ready(argv, guard=20):
    """A child that says "ready" once it is; asserts that it did."""
    p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert line_of(p, guard) == "ready", "did not start: %s" % argv
    return p


def publisher(spec, guard=20, ns=None):
    """python3-zeroconf publishing the services of a JSON spec (zeroconf_publish.py),
    in the network namespace of process `ns` when given; gone with its goodbyes
    when its input closes."""
    enter = ["nsenter", "-t", str(ns), "-n"] if ns else []
    return start_ready(enter + ["/usr/bin/python3", PUBLISH, json.dumps(spec)], guard)


def tell(p, line, guard=20):
    """Says one line to a publisher; its answer, or None."""
    p.stdin.write(line + "\n")
    p.stdin.flush()
    return line_of(p, guard)


def stop_publisher(p, guard=30):
    """Closes its input (it says goodbye) and waits for it; a hang is killed."""
    p.stdin.close()
    try:
        p.wait(timeout=guard)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def wait_until_quiet(pid, guard=120.0):
    """Until a publisher has settled after its announcements: python3-zeroconf
    busy announcing a thousand services drops questions it has no time for."""
    tick = os.sysconf("SC_CLK_TCK")

    def cpu():
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / tick
    end = time.monotonic() + guard
    while time.monotonic() < end:
        before = cpu()
        time.sleep(2)
        if cpu() - before < 0.2:
            return


def open_file_limit(count):
    """A preexec_fn that limits the child's open files (soft and hard)."""
    return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (count, count))


def threads_and_descriptors(pid):
    with open("/proc/%d/status" % pid) as status:
        threads = next(int(line.split()[1]) for line in status if line.startswith("Threads:"))
    return threads, len(os.listdir("/proc/%d/fd" % pid))


def sh(*args, ns=None):
    """Runs a command, in the network namespace of process `ns` when given."""
    enter = ["nsenter", "-t", str(ns), "-n"] if ns else []
    subprocess.run(enter + list(args), check=True)


def namespace_holder():
    """A process that holds a new network namespace open until it is killed."""
    p = subprocess.Popen(["unshare", "-n", "sleep", "infinity"])
    me = os.readlink("/proc/self/ns/net")
    for _ in range(100):
        try:
            if os.readlink("/proc/%d/ns/net" % p.pid) != me:
                return p
        except OSError:
            pass
        time.sleep(0.02)
    return p


def wire_name(name):
    """A name in wire form, uncompressed."""
    return b"".join(bytes([len(label)]) + label.encode() for label in name.split(".") if label) + b"\0"


def other_host_socket(address="127.0.0.2"):
    """A socket that sends to the group as another host of the loopback link."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, 5353))  # a receiver believes only responses from port 5353
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(address))
    return s
