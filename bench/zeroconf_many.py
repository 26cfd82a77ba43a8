#!/usr/bin/python3
"""Publishes COUNT instances of one service type with python3-zeroconf, all
registered at once, prints "ready" and stays until its input ends.

    zeroconf_many.py COUNT TYPE HOST ADDRESS [INTERFACE]
"""
import asyncio
import socket
import sys

from zeroconf import IPVersion, ServiceInfo
from zeroconf.asyncio import AsyncZeroconf


async def main():
    count, stype, host, address = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    interface = sys.argv[5] if len(sys.argv) > 5 else "127.0.0.1"
    azc = AsyncZeroconf(interfaces=[interface], ip_version=IPVersion.V4Only)
    infos = [ServiceInfo(stype, "Instance %03d.%s" % (i, stype), addresses=[socket.inet_aton(address)],
                         port=10000 + i, properties={b"n": str(i).encode()}, server=host)
             for i in range(count)]
    tasks = await asyncio.gather(*(azc.async_register_service(info) for info in infos))
    await asyncio.gather(*tasks)
    print("ready", flush=True)
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)
    await azc.async_unregister_all_services()
    await azc.async_close()


asyncio.run(main())
