#!/usr/bin/python3
"""Publishes a small office's services with python3-zeroconf, for the demo.

    demo_network.py INTERFACE_ADDRESS

A printer with its TXT record, a NAS's web interface, SSH and file share, a
speaker; the speaker's TXT record changes every few seconds, as a playing
device's does. Prints "ready" once all are registered; runs until SIGTERM or
SIGINT, then says goodbye.
"""
import signal
import socket
import sys
import threading

from zeroconf import IPVersion, ServiceInfo, Zeroconf

CHANGE_EVERY = 8  # seconds between two of the speaker's TXT records

SERVICES = [
    ("_ipp._tcp.local.", "Office Printer", "printer.local.", 631, "169.254.53.20",
     {"txtvers": "1", "rp": "printers/office", "ty": "Acme LaserJet 4000", "pdl": "application/pdf",
      "Color": "T", "Duplex": "T", "note": "2nd floor, by the kitchen"}),
    ("_printer._tcp.local.", "Office Printer", "printer.local.", 515, "169.254.53.20",
     {"txtvers": "1", "rp": "office"}),
    ("_http._tcp.local.", "NAS Web Console", "nas.local.", 80, "169.254.53.30",
     {"path": "/admin/", "vendor": "Acme Storage"}),
    ("_ssh._tcp.local.", "nas", "nas.local.", 22, "169.254.53.30", {}),
    ("_sftp-ssh._tcp.local.", "nas", "nas.local.", 22, "169.254.53.30", {}),
    ("_smb._tcp.local.", "nas", "nas.local.", 445, "169.254.53.30", {"shares": "media,backup"}),
    ("_raop._tcp.local.", "0011223344AA@Living Room", "speaker.local.", 7000, "169.254.53.40",
     {"txtvers": "1", "ch": "2", "cn": "0,1", "et": "0,1", "sr": "44100", "ss": "16", "am": "Speaker1,1",
      "status": "idle"}),
]
STATUSES = ["playing", "paused", "idle"]


def info_of(kind, name, host, port, address, txt):
    return ServiceInfo(kind, name + "." + kind, addresses=[socket.inet_aton(address)], port=port,
                       properties={k.encode(): v.encode() for k, v in txt.items()}, server=host)


def main():
    zc = Zeroconf(interfaces=[sys.argv[1]], ip_version=IPVersion.V4Only)
    infos = [info_of(*service) for service in SERVICES]
    for info in infos:
        zc.register_service(info, allow_name_change=False)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    print("ready", flush=True)
    speaker = SERVICES[-1]
    turn = 0
    while not stop.wait(CHANGE_EVERY):
        txt = dict(speaker[5], status=STATUSES[turn % len(STATUSES)])
        turn += 1
        changed = info_of(*speaker[:5], txt)
        zc.update_service(changed)
        infos[-1] = changed
    for info in infos:
        zc.unregister_service(info)
    zc.close()


if __name__ == "__main__":
    main()
