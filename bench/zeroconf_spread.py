#!/usr/bin/python3
"""Publishes COUNT instances spread over TYPES service types with
python3-zeroconf, prints "ready" once all are registered and stays until its
input ends.

    zeroconf_spread.py COUNT TYPES HOST ADDRESS INTERFACE [FIRST]

Instance i (counted from FIRST, default 0) is "Instance NNN" of type
_qrace<i % TYPES>._tcp.local.
"""
import asyncio
import socket
import sys

from zeroconf import IPVersion, ServiceInfo
from zeroconf.asyncio import AsyncZeroconf


def type_of(i, types):
    return "_qrace%d._tcp.local." % (i % types)


async def main():
    count, types, host, address, interface = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
    first = int(sys.argv[6]) if len(sys.argv) > 6 else 0
    azc = AsyncZeroconf(interfaces=[interface], ip_version=IPVersion.V4Only)
    infos = [ServiceInfo(type_of(i, types), "Instance %03d.%s" % (i, type_of(i, types)),
                         addresses=[socket.inet_aton(address)], port=10000 + i,
                         properties={b"n": str(i).encode()}, server=host)
             for i in range(first, first + count)]
    tasks = await asyncio.gather(*(azc.async_register_service(info) for info in infos))
    await asyncio.gather(*tasks)
    print("ready", flush=True)
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)
    await azc.async_unregister_all_services()
    await azc.async_close()


asyncio.run(main())
