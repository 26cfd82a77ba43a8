#!/usr/bin/python3
"""A python3-zeroconf peer for the capture: announces one service and
browses another, so that it sends responses and known-answer queries.

    zeroconf_peer.py SECONDS IFADDR
"""
import os
import socket
import sys
import time

from zeroconf import IPVersion, ServiceBrowser, ServiceInfo, Zeroconf

if os.environ.get("QUORVEL_NETNS") != "1":
    sys.exit("zeroconf_peer.py: not inside netns-run")

seconds, ifaddr = float(sys.argv[1]), sys.argv[2]
zc = Zeroconf(interfaces=[ifaddr], ip_version=IPVersion.V4Only)
info = ServiceInfo("_ipp._tcp.local.", "Mr. Smith's Printer._ipp._tcp.local.",
                   addresses=[socket.inet_aton(ifaddr)], port=631,
                   properties={"rp": "ipp/print", "note": "2nd floor"}, server="zchost.local.")
zc.register_service(info)
ServiceBrowser(zc, "_http._tcp.local.", handlers=[lambda **kw: print("zeroconf saw", kw["name"], flush=True)])
time.sleep(seconds)
zc.unregister_service(info)
zc.close()
