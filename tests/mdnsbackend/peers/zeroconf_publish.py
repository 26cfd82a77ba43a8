#!/usr/bin/python3
"""Publishes test services with python3-zeroconf on 127.0.0.1, inside the
test's private network namespace only. Reads commands from stdin, one a line:

  publish NAME|TYPE|PORT|HOST|IPV4|k=v,k=v   register a service
  unregister NAME|TYPE                       withdraw it (sends goodbyes)
  update NAME|TYPE|k=v,k=v                   new TXT (announced again)
  quit

Prints "ok" after each command (and "ready" at start), so the caller can wait.
"""
import os
import socket
import sys

from zeroconf import IPVersion, ServiceInfo, Zeroconf

if os.environ.get("QUORVEL_NETNS") != "1":
    sys.exit("zeroconf_publish: only inside netns-run")


def props(text):
    out = {}
    for item in filter(None, text.split(",")):
        k, _, v = item.partition("=")
        out[k] = v
    return out


def main():
    zc = Zeroconf(interfaces=["127.0.0.1"], ip_version=IPVersion.V4Only)
    infos = {}
    print("ready", flush=True)
    for line in sys.stdin:
        cmd, _, arg = line.rstrip("\n").partition(" ")
        f = arg.split("|")
        if cmd == "publish":
            name, type_, port, host, ip, txt = f
            info = ServiceInfo(type_, f"{name}.{type_}", port=int(port), properties=props(txt),
                               server=host, addresses=[socket.inet_aton(ip)])
            zc.register_service(info, allow_name_change=False)
            infos[(name, type_)] = info
        elif cmd == "unregister":
            zc.unregister_service(infos.pop((f[0], f[1])))
        elif cmd == "update":
            info = infos[(f[0], f[1])]
            info = ServiceInfo(info.type, info.name, port=info.port, properties=props(f[2]),
                               server=info.server, addresses=info.addresses)
            zc.update_service(info)
            infos[(f[0], f[1])] = info
        elif cmd == "quit":
            break
        print("ok", flush=True)
    zc.close()


main()
