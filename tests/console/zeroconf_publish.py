#!/usr/bin/python3
"""Publishes DNS-SD services with python3-zeroconf until told to stop.

    zeroconf_publish.py SPEC_JSON

SPEC_JSON: {"interfaces": ["127.0.0.1"], "services": [{"type": "_qtest._tcp.local.",
"name": "...", "host": "hosta.local.", "port": 8080, "addresses": ["10.0.0.1", "fd00::1"],
"txt": {"k": "v"}}]}. Prints "ready" once every service is registered. On a
line "goodbye" on stdin it unregisters them all (goodbye packets) and prints
"gone"; on end of input or SIGTERM it exits, unregistering first.
"""
import json
import signal
import socket
import sys

from zeroconf import IPVersion, ServiceInfo, Zeroconf


def main():
    spec = json.loads(sys.argv[1])
    zc = Zeroconf(interfaces=spec.get("interfaces", ["127.0.0.1"]), ip_version=IPVersion.V4Only)
    infos = []
    for s in spec["services"]:
        props = {k.encode(): (v.encode("latin-1") if isinstance(v, str) else v) for k, v in s.get("txt", {}).items()}
        info = ServiceInfo(
            s["type"],
            s["name"] + "." + s["type"],
            addresses=[socket.inet_pton(socket.AF_INET6 if ":" in a else socket.AF_INET, a) for a in s["addresses"]],
            port=s["port"],
            properties=props,
            server=s["host"],
        )
        zc.register_service(info, allow_name_change=False)
        infos.append(info)

    def stop(*_):
        for info in infos:
            zc.unregister_service(info)
        zc.close()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    print("ready", flush=True)
    for line in sys.stdin:
        if line.strip() == "goodbye":
            for info in infos:
                zc.unregister_service(info)
            infos.clear()
            print("gone", flush=True)
    stop()


if __name__ == "__main__":
    main()
