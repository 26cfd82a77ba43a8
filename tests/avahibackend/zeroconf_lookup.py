#!/usr/bin/python3
"""python3-zeroconf's browser for one service type: prints "ready", then one
line per instance as it is found and resolved, and one when it goes.

    zeroconf_lookup.py TYPE INTERFACE

Lines: {"found": NAME, "port": N, "txt": [STRING...], "server": HOST} and
{"removed": NAME}, as JSON. Runs until its input ends.
"""
import json
import sys

from zeroconf import IPVersion, ServiceBrowser, ServiceListener, Zeroconf


class Printer(ServiceListener):
    def __init__(self, zc):
        self.zc = zc

    def add_service(self, zc, type_, name):
        info = zc.get_service_info(type_, name, timeout=10000)
        if info is None:
            return
        txt = [k.decode("latin-1") + ("=" + v.decode("latin-1") if v is not None else "")
               for k, v in info.properties.items()]
        print(json.dumps({"found": name[: -len(type_) - 1], "port": info.port, "txt": sorted(txt),
                          "server": info.server}), flush=True)

    def update_service(self, zc, type_, name):
        pass

    def remove_service(self, zc, type_, name):
        print(json.dumps({"removed": name[: -len(type_) - 1]}), flush=True)


def main():
    stype, interface = sys.argv[1], sys.argv[2]
    zc = Zeroconf(interfaces=[interface], ip_version=IPVersion.V4Only)
    ServiceBrowser(zc, stype, Printer(zc))
    print("ready", flush=True)
    sys.stdin.read()
    zc.close()


if __name__ == "__main__":
    main()
