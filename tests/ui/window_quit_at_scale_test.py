#!/usr/bin/python3
"""The window (offscreen) at an open-file limit of 256 (soft and hard),
browsing a type of which python3-zeroconf publishes 1,000 instances, inside
a network namespace: it holds a handful of threads and descriptors, read
from /proc, and both `quorvel -quit` and SIGTERM end it at once with exit 0.
The seconds are printed; the guard only catches a hang."""
import os
import signal
import subprocess
import sys
import tempfile
import time

EXE = os.environ["QUORVEL_EXE"]
SOURCE = os.environ.get("QUORVEL_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

sys.path.insert(0, os.path.join(SOURCE, "tests", "console"))
from peer_support import (GUARD_FACTOR, check, finish, open_file_limit, start_ready, stop_publisher,  # noqa: E402
                          threads_and_descriptors, wait_until_quiet)

OPEN_FILES = 256
COUNT = 1000
MAX_THREADS = 16
MAX_DESCRIPTORS = 64
SETTLE = 15.0  # seconds the window browses before it is told to quit
# A hang guard, not a timing requirement (under ThreadSanitizer the window
# took 7-20 s to end, 0.3 s without).
GUARD = 10.0 * GUARD_FACTOR


def run_window(env, how):
    window = subprocess.Popen([EXE, "FORCE=4"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, preexec_fn=open_file_limit(OPEN_FILES))
    time.sleep(SETTLE)
    check(window.poll() is None, "the window runs at an open-file limit of %d" % OPEN_FILES)
    threads, descriptors = threads_and_descriptors(window.pid)
    print("     window browsing %d instances: %d threads, %d descriptors" % (COUNT, threads, descriptors))
    check(threads <= MAX_THREADS, "at most %d threads (%d)" % (MAX_THREADS, threads))
    check(descriptors <= MAX_DESCRIPTORS, "at most %d descriptors (%d)" % (MAX_DESCRIPTORS, descriptors))
    started = time.monotonic()
    if how == "-quit":
        told = subprocess.run([EXE, "-quit"], env=env, capture_output=True, text=True, timeout=GUARD)
        check(told.returncode == 0, "-quit reaches the window (%d: %s)" % (told.returncode, told.stderr.strip()))
    else:
        window.send_signal(signal.SIGTERM)
    try:
        code = window.wait(timeout=GUARD)
    except subprocess.TimeoutExpired:
        window.kill()
        code = None
    took = time.monotonic() - started
    print("     %s with %d instances: the window ended after %.2f s" % (how, COUNT, took))
    check(code == 0, "%s ends the window with exit 0 (%s)" % (how, code))


def main():
    publisher = start_ready(["/usr/bin/python3", os.path.join(SOURCE, "bench", "zeroconf_many.py"), str(COUNT),
                             "_qscale._tcp.local.", "scale.local.", "10.1.0.1"], 120)
    wait_until_quiet(publisher.pid)
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=home,
                   XDG_DATA_HOME=home, LC_ALL="C.UTF-8")
        os.chmod(home, 0o700)
        try:
            for how in ("-quit", "SIGTERM"):
                run_window(env, how)
        finally:
            stop_publisher(publisher, 30)
    finish()


if __name__ == "__main__":
    main()
