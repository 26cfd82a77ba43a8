#!/usr/bin/python3
"""python3-zeroconf's own browser, started cold: browses the given types, or
without any finds the types first as every other browser of the race must
(the service-type enumeration of RFC 6763 section 9), resolves every instance
found (SRV, TXT, address) and prints "done" once COUNT are resolved.

    zeroconf_browse.py COUNT INTERFACE[,INTERFACE...] [TYPE...]
"""
import socket
import sys
import threading

from zeroconf import IPVersion, ServiceBrowser, ServiceListener, Zeroconf


class Resolver(ServiceListener):
    def __init__(self, zc, count):
        self.zc, self.count = zc, count
        self.resolved = set()
        self.lock = threading.Lock()
        self.all = threading.Event()

    def add_service(self, zc, type_, name):
        threading.Thread(target=self.resolve, args=(type_, name), daemon=True).start()

    def resolve(self, type_, name):
        info = self.zc.get_service_info(type_, name, timeout=10000)
        if info is None or not info.addresses:
            return
        with self.lock:
            self.resolved.add(name)
            if len(self.resolved) >= self.count:
                self.all.set()

    def update_service(self, zc, type_, name):
        pass

    def remove_service(self, zc, type_, name):
        pass


class TypeFinder(ServiceListener):
    """Starts a browser for every service type the meta-query names."""

    def __init__(self, zc, resolver):
        self.zc, self.resolver, self.browsers, self.lock = zc, resolver, {}, threading.Lock()

    def add_service(self, zc, type_, name):
        with self.lock:
            if name not in self.browsers:
                self.browsers[name] = ServiceBrowser(self.zc, name, self.resolver)

    def update_service(self, zc, type_, name):
        pass

    def remove_service(self, zc, type_, name):
        pass


def main():
    count, interface, types = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    zc = Zeroconf(interfaces=interface.split(","), ip_version=IPVersion.V4Only)
    listener = Resolver(zc, count)
    finder = None
    if types:
        browsers = [ServiceBrowser(zc, t, listener) for t in types]
    else:
        finder = TypeFinder(zc, listener)
        browsers = [ServiceBrowser(zc, "_services._dns-sd._udp.local.", finder)]
    listener.all.wait(120)
    print("done %d" % len(listener.resolved), flush=True)
    if finder:
        browsers += list(finder.browsers.values())
    for b in browsers:
        b.cancel()
    zc.close()


main()
