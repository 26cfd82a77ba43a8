#!/usr/bin/python3
"""A host of its own for one command: run as `unshare -n -u own_host.py LINK
ADDRESS HOSTNAME -- COMMAND...`, it prints "waiting" once in its namespaces,
waits for LINK to be moved in, gives it ADDRESS with the multicast route and
this host the name HOSTNAME, prints "ready", and on a line "go" on its input
becomes COMMAND (so that several hosts can start it at the same moment)."""
import os
import subprocess
import sys
import time


def run(*args):
    subprocess.run(list(args), check=True, capture_output=True)


def main():
    link, address, hostname, dashes = sys.argv[1:5]
    command = sys.argv[5:]
    assert dashes == "--" and command, __doc__
    print("waiting", flush=True)
    for _ in range(200):
        if subprocess.run(["ip", "link", "show", "dev", link], capture_output=True).returncode == 0:
            break
        time.sleep(0.05)
    else:
        sys.exit("link %s never came" % link)
    run("ip", "link", "set", "lo", "up")
    run("ip", "addr", "add", address, "dev", link)
    run("ip", "link", "set", link, "multicast", "on")
    run("ip", "link", "set", link, "up")
    run("ip", "route", "add", "224.0.0.0/4", "dev", link)
    run("hostname", hostname)
    print("ready", flush=True)
    if sys.stdin.readline().strip() != "go":
        sys.exit(0)
    os.execv(command[0], command)


if __name__ == "__main__":
    main()
