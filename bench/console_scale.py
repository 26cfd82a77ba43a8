#!/usr/bin/python3
"""The figures of bench/console_scale.sh; run inside netns-run.

    console_scale.py quorvel COUNT   --list and --watch against python3-zeroconf
    console_scale.py idle COUNT      CPU of --watch over 60 s, nothing changing
    console_scale.py avahi COUNT     avahi-browse against avahi-daemon (--veth --mount)
"""
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

from procstats import Peaks, cpu_seconds

HERE = os.path.dirname(os.path.abspath(__file__))
NETNS = os.path.join(HERE, "..", "tests", "netns")
EXE = os.environ.get("QUORVEL_EXE", "")
STYPE = "_qscale._tcp.local."


def publish_zeroconf(count):
    p = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "zeroconf_many.py"), str(count), STYPE,
                          "scalehost.local.", "10.9.0.1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    ready, _, _ = select.select([p.stdout], [], [], 300)
    if not ready or p.stdout.readline().strip() != "ready":
        p.kill()
        sys.exit("zeroconf publisher did not start")
    return p


def stop(p):
    p.stdin.close()
    try:
        p.wait(timeout=30)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def quorvel(count):
    pub = publish_zeroconf(count)
    try:
        start = time.monotonic()
        q = subprocess.Popen([EXE, "--list", "--json", "--wait", "10", "FORCE=4"], stdout=subprocess.PIPE, text=True)
        peaks = Peaks(q.pid)
        out, _ = q.communicate(timeout=120)
        took = time.monotonic() - start
        peaks.done()
        doc = json.loads(out)
        listed = sum(len(t["instances"]) for t in doc["types"] if t["type"] == "_qscale._tcp.")
        print("quorvel --list --wait 10: %d of %d listed, exit after %.2f s" % (listed, count, took))
        print("  peak threads %d (%.2f per instance), descriptors %d (%.2f per instance), resident %.1f MB"
              % (peaks.threads, peaks.threads / count, peaks.fds, peaks.fds / count, peaks.rss / 1e6))

        start = time.monotonic()
        w = subprocess.Popen([EXE, "--watch", "--json", "FORCE=4"], stdout=subprocess.PIPE)
        peaks = Peaks(w.pid)
        seen, last = set(), None
        deadline = start + 60
        pending = b""
        # The pipe is read raw: a text stream's readline() would keep lines
        # written together in its own buffer, where select() cannot see them.
        while len(seen) < count and time.monotonic() < deadline:
            ready, _, _ = select.select([w.stdout], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                break
            chunk = os.read(w.stdout.fileno(), 65536)
            if not chunk:
                break
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in lines:
                ev = json.loads(line)
                if ev["event"] == "instance-added":
                    seen.add(ev["instance"]["name"])
                    last = time.monotonic() - start
        time.sleep(1)
        w.send_signal(2)
        w.wait(timeout=30)
        peaks.done()
        print("quorvel --watch: %d of %d resolved, the last after %s s" %
              (len(seen), count, "%.2f" % last if last is not None else "-"))
        print("  peak threads %d, descriptors %d, resident %.1f MB (%.0f kB per instance)"
              % (peaks.threads, peaks.fds, peaks.rss / 1e6, peaks.rss / 1e3 / count))
    finally:
        stop(pub)


def idle(count):
    pub = publish_zeroconf(count)
    try:
        w = subprocess.Popen([EXE, "--watch", "FORCE=4"], stdout=subprocess.DEVNULL)
        time.sleep(10)  # every instance resolved, nothing changes from here on
        before, t0 = cpu_seconds(w.pid), time.monotonic()
        time.sleep(60)
        used, span = cpu_seconds(w.pid) - before, time.monotonic() - t0
        w.send_signal(2)
        w.wait(timeout=30)
        print("quorvel --watch, %d instances, nothing changing: %.2f s CPU in %.0f s = %.2f%% of one core"
              % (count, used, span, 100 * used / span))
    finally:
        stop(pub)


def avahi(count):
    work = tempfile.mkdtemp()
    services = os.path.join(work, "services")
    os.mkdir(services)
    for i in range(count):
        with open(os.path.join(services, "s%03d.service" % i), "w") as f:
            f.write("<?xml version=\"1.0\" standalone='no'?>\n<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n"
                    "<service-group><name>Instance %03d</name><service><type>_qscale._tcp</type>"
                    "<port>%d</port><txt-record>n=%d</txt-record></service></service-group>\n" % (i, 10000 + i, i))
    subprocess.run([os.path.join(NETNS, "avahi-up"), services, "scalehost", os.path.join(work, "state")], check=True)
    try:
        time.sleep(5)  # avahi announces and probes its services
        start = time.monotonic()
        b = subprocess.Popen(["avahi-browse", "-a", "-r", "-t", "-p"], stdout=subprocess.PIPE, text=True)
        peaks = Peaks(b.pid)
        out, _ = b.communicate(timeout=120)
        took = time.monotonic() - start
        peaks.done()
        resolved = {l.split(";")[3] for l in out.splitlines() if l.startswith("=") and "_qscale._tcp" in l}
        print("avahi-browse -a -r -t -p: %d of %d resolved, exit after %.2f s" % (len(resolved), count, took))
        print("  peak threads %d, descriptors %d, resident %.1f MB (the daemon does the work: its figures not included)"
              % (peaks.threads, peaks.fds, peaks.rss / 1e6))
    finally:
        subprocess.run([os.path.join(NETNS, "avahi-down"), os.path.join(work, "state")])
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    {"quorvel": quorvel, "idle": idle, "avahi": avahi}[sys.argv[1]](int(sys.argv[2]))
