#!/usr/bin/python3
"""Publishes DNS-SD services with python3-zeroconf until told to stop.

    zeroconf_publish.py SPEC_JSON

SPEC_JSON: {"interfaces": ["127.0.0.1"], "services": [{"type": "_qtest._tcp.local.",
"name": "...", "host": "hosta.local.", "port": 8080, "addresses": ["10.0.0.1", "fd00::1"],
"txt": {"k": "v"}}]}. Prints "ready" once every service is registered. On a
line "goodbye" on stdin it unregisters them all (goodbye packets) and prints
"gone"; on a line "update NAME JSON" it announces the service NAME anew with
the fields JSON gives ("txt", "port", "addresses") and prints "updated"; on
end of input or SIGTERM it exits, unregistering first.
"""
import json
import signal
import socket
import sys

from zeroconf import IPVersion, ServiceInfo, Zeroconf


def service_info(s):
    props = {k.encode(): (v.encode("latin-1") if isinstance(v, str) else v) for k, v in s.get("txt", {}).items()}
    return ServiceInfo(
        s["type"],
        s["name"] + "." + s["type"],
        addresses=[socket.inet_pton(socket.AF_INET6 if ":" in a else socket.AF_INET, a) for a in s["addresses"]],
        port=s["port"],
        properties=props,
        server=s["host"],
    )


def main():
    spec = json.loads(sys.argv[1])
    zc = Zeroconf(interfaces=spec.get("interfaces", ["127.0.0.1"]), ip_version=IPVersion.V4Only)
    infos = []
    for s in spec["services"]:
        info = service_info(s)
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
        if line.startswith("update "):
            name, changes = line[len("update "):].split(" {", 1)
            changes = "{" + changes
            for i, s in enumerate(spec["services"]):
                if s["name"] != name:
                    continue
                s.update(json.loads(changes))
                infos[i] = service_info(s)
                zc.update_service(infos[i])
            print("updated", flush=True)
        elif line.strip() == "goodbye":
            for info in infos:
                zc.unregister_service(info)
            infos.clear()
            print("gone", flush=True)
    stop()


if __name__ == "__main__":
    main()
