#!/usr/bin/python3
"""A host on the far side of a veth pair: run inside a network namespace of
its own (`unshare -n`), it waits for its end of the pair to be moved in, sets
it up and then publishes services or browses one type with python3-zeroconf.
It prints "waiting" once it is in its namespace, ready for the link.

    link_peer.py SETUP_JSON

SETUP_JSON: {"link": "p1", "ipv4": "10.1.0.2/24" (optional), "ipv6": false,
"services": [{"type": "_qtest._tcp.local.", "name": "...", "host": "a.local.",
"port": 80, "txt": {"k": "v"}}], "browse": "_qtest._tcp.local." (optional)}.
Published services carry the link's own address (IPv4, or its IPv6
link-local address on an IPv6-only link). Prints "ready ADDRESS" once set up; a
browser then prints one JSON line per change: {"event": "add" or "remove",
"name": ..., "addresses": [...], "port": ...}. Exits at end of input or on
SIGTERM, unregistering first.
"""
import json
import signal
import socket
import subprocess
import sys
import threading
import time

from zeroconf import IPVersion, ServiceBrowser, ServiceInfo, ServiceListener, Zeroconf


def run(*args):
    subprocess.run(list(args), check=True, capture_output=True)


def wait_for_link(link):
    for _ in range(200):
        if subprocess.run(["ip", "link", "show", "dev", link], capture_output=True).returncode == 0:
            return
        time.sleep(0.05)
    sys.exit("link %s never came" % link)


def link_local_v6(link):
    for _ in range(100):
        out = subprocess.run(["ip", "-6", "-o", "addr", "show", "dev", link, "scope", "link"],
                             capture_output=True, text=True).stdout.split()
        if "inet6" in out:
            return out[out.index("inet6") + 1].split("/")[0]
        time.sleep(0.05)
    sys.exit("no IPv6 link-local address on %s" % link)


def set_up(setup):
    link = setup["link"]
    # In its own namespace now: the test may move the link in.
    print("waiting", flush=True)
    wait_for_link(link)
    run("ip", "link", "set", "lo", "up")
    if setup.get("ipv6"):
        # Usable at once, without the wait of duplicate address detection.
        run("sysctl", "-q", "-w", "net.ipv6.conf.%s.accept_dad=0" % link)
    if setup.get("ipv4"):
        run("ip", "addr", "add", setup["ipv4"], "dev", link)
    run("ip", "link", "set", link, "multicast", "on")
    run("ip", "link", "set", link, "up")
    if setup.get("ipv4"):
        return Zeroconf(interfaces=[setup["ipv4"].split("/")[0]], ip_version=IPVersion.V4Only), \
            [socket.inet_aton(setup["ipv4"].split("/")[0])]
    address = link_local_v6(link)
    index = socket.if_nametoindex(link)
    return Zeroconf(interfaces=[index], ip_version=IPVersion.V6Only), [socket.inet_pton(socket.AF_INET6, address)]


class Printer(ServiceListener):
    def __init__(self):
        self.lock = threading.Lock()

    def _say(self, zc, type_, name, event):
        line = {"event": event, "name": name}
        if event == "add":
            info = zc.get_service_info(type_, name, timeout=3000)
            if info is not None:
                line["addresses"] = info.parsed_addresses()
                line["port"] = info.port
        with self.lock:
            print(json.dumps(line), flush=True)

    def add_service(self, zc, type_, name):
        self._say(zc, type_, name, "add")

    def remove_service(self, zc, type_, name):
        self._say(zc, type_, name, "remove")

    def update_service(self, zc, type_, name):
        pass


def main():
    setup = json.loads(sys.argv[1])
    zc, addresses = set_up(setup)
    infos = []
    for s in setup.get("services", []):
        props = {k.encode(): v.encode() for k, v in s.get("txt", {}).items()}
        info = ServiceInfo(s["type"], s["name"] + "." + s["type"], addresses=addresses, port=s["port"],
                           properties=props, server=s["host"])
        zc.register_service(info, allow_name_change=False)
        infos.append(info)

    def stop(*_):
        for info in infos:
            zc.unregister_service(info)
        zc.close()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    if setup.get("browse"):
        ServiceBrowser(zc, setup["browse"], Printer())
    # The address the services carry, for the test to expect.
    print("ready " + socket.inet_ntop(socket.AF_INET6 if len(addresses[0]) == 16 else socket.AF_INET, addresses[0]),
          flush=True)
    for _ in sys.stdin:
        pass
    stop()


if __name__ == "__main__":
    main()
