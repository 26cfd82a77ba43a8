#!/usr/bin/python3
"""Bench peer, inside netns-run only.

  zeroconf_bench_peer.py publish N   publish N _qbench._tcp services on 127.0.0.1,
                                     print "ready", serve until stdin closes
  zeroconf_bench_peer.py browse N    time python3-zeroconf's own browser: from the
                                     start of a browse until all N instances are
                                     resolved (SRV, TXT); prints milliseconds
"""
import asyncio
import os
import socket
import sys
import time

from zeroconf import IPVersion, ServiceBrowser, ServiceInfo, Zeroconf
from zeroconf.asyncio import AsyncZeroconf

if os.environ.get("QUORVEL_NETNS") != "1":
    sys.exit("zeroconf_bench_peer: only inside netns-run")

TYPE = "_qbench._tcp.local."


async def publish(n):
    azc = AsyncZeroconf(interfaces=["127.0.0.1"], ip_version=IPVersion.V4Only)
    infos = [ServiceInfo(TYPE, f"Bench Service {i}.{TYPE}", port=9000 + i, properties={"id": str(i)},
                         server=f"bench{i}.local.", addresses=[socket.inet_aton("192.0.2.50")]) for i in range(n)]
    tasks = await asyncio.gather(*(azc.async_register_service(info) for info in infos))
    await asyncio.gather(*tasks)
    print("ready", flush=True)
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    await azc.async_close()


def browse(n):
    zc = Zeroconf(interfaces=["127.0.0.1"], ip_version=IPVersion.V4Only)
    resolved = set()

    class Listener:
        def add_service(self, zc, type_, name):
            info = zc.get_service_info(type_, name, timeout=3000)
            if info and info.port and info.text is not None:
                resolved.add(name)

        def update_service(self, zc, type_, name):
            pass

        def remove_service(self, zc, type_, name):
            pass

    start = time.monotonic()
    browser = ServiceBrowser(zc, TYPE, Listener())
    while len(resolved) < n and time.monotonic() - start < 30:
        time.sleep(0.005)
    elapsed = (time.monotonic() - start) * 1000
    browser.cancel()
    zc.close()
    print(f"{elapsed:.0f}" if len(resolved) >= n else "timeout")


if sys.argv[1] == "publish":
    asyncio.run(publish(int(sys.argv[2])))
else:
    browse(int(sys.argv[2]))
