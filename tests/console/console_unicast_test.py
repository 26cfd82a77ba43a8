#!/usr/bin/python3
"""DNS-SD beyond the link against a real name server, through the program.

Runs inside `netns-run --veth --mount`: BIND 9 (named) answers on 127.0.0.1
with the test's own zones (tests/mdnsbackend/unicast_zone), and a resolv.conf
of the test's own, bind-mounted over /etc/resolv.conf in this mount
namespace only, names it. The network 10.53.0.0/24 sits on q0, so that its
reverse-mapping domain names a browse domain. Then, with the built-in stack:

- --domains finds local., the search domain's domains and the network's;
- --list --domain example.test lists and resolves both instances, one of
  them with a TXT record of 40 strings, over 512 bytes, taken by TCP;
- an instance added with nsupdate shows within its TTL under --watch, and
  goes likewise when it is deleted;
- --register --domain example.test is seen by dig and gone after the exit;
  locked.test refuses it with the server's reason; signed.test takes it only
  with the key (--tsig-key), and says BADSIG for a wrong one;
- a name server that does not answer is said once on stderr, and --list
  still ends on time;
- and through avahi-daemon (wide-area on, its own bus): --domains and
  --list --domain example.test.
"""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

from peer_support import check, finish

SOURCE = os.environ["QUORVEL_SOURCE_DIR"]
EXE = os.environ["QUORVEL_EXE"]
ZONE_DIR = os.path.join(SOURCE, "tests", "mdnsbackend", "unicast_zone")
NETNS = os.path.join(SOURCE, "tests", "netns")
KEY = 'key "update-key" {\n\talgorithm hmac-sha256;\n\tsecret "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=";\n};\n'
WRONG_KEY = KEY.replace("MDEy", "MTEy")


def run(args, timeout=30, env=None):
    p = subprocess.run([EXE] + args, capture_output=True, text=True, timeout=timeout, env=env)
    return p.returncode, p.stdout, p.stderr


def dig(name, rtype):
    out = subprocess.run(["dig", "+short", "+time=2", "+tries=1", "@127.0.0.1", name, rtype],
                         capture_output=True, text=True, timeout=10).stdout
    return out.strip()


def nsupdate(commands, key_file=None):
    args = ["nsupdate"] + (["-k", key_file] if key_file else [])
    script = "server 127.0.0.1\n" + commands + "\nsend\n"
    p = subprocess.run(args, input=script, capture_output=True, text=True, timeout=20)
    if p.returncode != 0:
        raise RuntimeError("nsupdate failed: " + p.stderr)


def use_resolv_conf(work, text):
    path = os.path.join(work, "resolv.conf.%d" % time.monotonic_ns())
    with open(path, "w") as f:
        f.write(text)
    subprocess.run(["mount", "--bind", path, "/etc/resolv.conf"], check=True)


def listing(args, wait="8"):
    code, out, err = run(["--list", "--json", "--wait", wait] + args, timeout=60)
    try:
        return code, json.loads(out), err
    except ValueError:
        return code, None, err + out


def instances(doc, rtype, domain="example.test."):
    for t in (doc or {}).get("types", []):
        if t["type"] == rtype and t.get("domain") == domain:
            return {i["name"]: i for i in t["instances"]}
    return {}


class Watch:
    def __init__(self, args):
        self.p = subprocess.Popen([EXE, "--watch", "--json"] + args, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        os.set_blocking(self.p.stdout.fileno(), False)
        self.buffer = ""

    def until(self, pred, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            chunk = self.p.stdout.read()
            if chunk:
                self.buffer += chunk.decode("utf-8", "replace")
            lines = self.buffer.split("\n")
            self.buffer = lines[-1]
            for line in lines[:-1]:
                if line and pred(json.loads(line)):
                    return time.monotonic()
            time.sleep(0.05)
        return None

    def stop(self):
        self.p.send_signal(signal.SIGINT)
        try:
            self.p.wait(10)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


def domains_case(extra, label):
    code, out, err = run(["--domains", "--json"] + extra)
    doc = json.loads(out) if code == 0 else {}
    found = {d["domain"]: d["default"] for d in doc.get("domains", [])}
    check(found.get("local.") is True, label + ": --domains lists local. as the default")
    check(found.get("example.test.") is True, label + ": the search domain's db record makes example.test. a default")
    check("other.test." in found, label + ": its b record names other.test.")
    return found


def browse_case():
    start = time.monotonic()
    code, doc, err = listing(["--domain", "example.test", "FORCE=4"])
    check(code == 0 and doc is not None, "--list --domain example.test runs (%s)" % err.strip()[:200])
    printer = instances(doc, "_ipp._tcp.").get("Far Printer")
    check(printer is not None, "the instance of the unicast domain is listed")
    if printer:
        check(printer["host"] == "printer.example.test" and printer["port"] == 631, "it is resolved: host and port")
        addresses = sorted(a["address"] for a in printer["addresses"])
        check(addresses == ["10.53.1.7", "FD53:0:0:0:0:0:0:7"], "both addresses: %s" % addresses)
        check(all(a["interface"] == "" for a in printer["addresses"]), "the addresses name no interface")
        check(printer["txt"] == ["txtvers=1", "rp=printers/far", "note=Floor 2"], "its TXT strings")
    box = instances(doc, "_http._tcp.").get("Big Box")
    check(box is not None and len(box["txt"]) == 40, "the TXT record of 40 strings comes whole (over TCP)")
    print("     listed in %.1f s" % (time.monotonic() - start))


def update_case():
    watch = Watch(["--domain", "example.test", "FORCE=4"])
    try:
        seen = watch.until(lambda e: e["event"] == "instance-added" and e["instance"]["name"] == "Far Printer", 15)
        check(seen is not None, "--watch shows the zone's instance")
        nsupdate("update add Late\\032Printer._ipp._tcp.example.test. 3 SRV 0 0 9100 printer.example.test.\n"
                 "update add Late\\032Printer._ipp._tcp.example.test. 3 TXT \"late=yes\"\n"
                 "update add _ipp._tcp.example.test. 3 PTR Late\\032Printer._ipp._tcp.example.test.")
        added = time.monotonic()
        shown = watch.until(lambda e: e["event"] == "instance-added" and e["instance"]["name"] == "Late Printer", 15)
        check(shown is not None, "an instance added with nsupdate is shown")
        if shown:
            print("     shown %.1f s after the update (TTL 3 s)" % (shown - added))
            check(shown - added < 8, "within its TTL and a resolve")
        nsupdate("update delete _ipp._tcp.example.test. PTR Late\\032Printer._ipp._tcp.example.test.")
        deleted = time.monotonic()
        gone = watch.until(lambda e: e["event"] == "instance-removed" and e["name"] == "Late Printer", 15)
        check(gone is not None, "and goes when it is deleted")
        if gone:
            print("     gone %.1f s after the delete" % (gone - deleted))
    finally:
        watch.stop()


def register_case(work):
    p = subprocess.Popen([EXE, "--register", "Test Service", "_ipp._tcp", "631", "note=hi", "--domain", "example.test"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = p.stdout.readline().strip()
        check(line == "Test Service", "--register --domain prints the name it got: %r" % line)
        check("631" in dig("Test\\032Service._ipp._tcp.example.test.", "SRV"), "dig sees its SRV record")
        check("Test\\032Service" in dig("_ipp._tcp.example.test.", "PTR"), "dig sees it in the type's PTR records")
        check('"note=hi"' in dig("Test\\032Service._ipp._tcp.example.test.", "TXT"), "dig sees its TXT record")
    finally:
        p.send_signal(signal.SIGINT)
        code = p.wait(20)
    check(code == 0, "it ends cleanly on Ctrl-C (%s)" % p.stderr.read().strip()[:200])
    check(dig("Test\\032Service._ipp._tcp.example.test.", "SRV") == "", "its SRV record is gone after the exit")
    check("Test\\032Service" not in dig("_ipp._tcp.example.test.", "PTR"), "and its PTR record")

    # The zone holds "Far Printer" already: the update's condition fails and
    # the next name is taken.
    p = subprocess.Popen([EXE, "--register", "Far Printer", "_ipp._tcp", "632", "--domain", "example.test"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = p.stdout.readline().strip()
        check(line == "Far Printer (1)", "a name the zone holds is given up for the next: %r" % line)
        check("632" in dig("Far\\032Printer\\032(1)._ipp._tcp.example.test.", "SRV"), "dig sees the renamed one")
        check("631" in dig("Far\\032Printer._ipp._tcp.example.test.", "SRV"), "and the zone's own is untouched")
    finally:
        p.send_signal(signal.SIGINT)
        p.wait(20)
    check("631" in dig("Far\\032Printer._ipp._tcp.example.test.", "SRV"), "the zone's own stays after the exit")

    code, out, err = run(["--register", "Nope", "_ipp._tcp", "1", "--domain", "locked.test"])
    check(code == 1 and "REFUSED" in err, "a refused update says the server's reason: %r" % err.strip()[:300])

    key = os.path.join(work, "update.key")
    with open(key, "w") as f:
        f.write(KEY)
    wrong = os.path.join(work, "wrong.key")
    with open(wrong, "w") as f:
        f.write(WRONG_KEY)
    code, out, err = run(["--register", "Nope", "_ipp._tcp", "1", "--domain", "signed.test"])
    check(code == 1 and "REFUSED" in err, "an unsigned update of a zone that wants the key is refused")
    code, out, err = run(["--register", "Nope", "_ipp._tcp", "1", "--domain", "signed.test", "--tsig-key", wrong])
    check(code == 1 and "BADSIG" in err, "a wrong key's signature is refused as BADSIG: %r" % err.strip()[:300])
    check("MTEy" not in err and "MDEy" not in err, "the secret is never printed")
    p = subprocess.Popen([EXE, "--register", "Signed", "_ipp._tcp", "632", "--domain", "signed.test", "--tsig-key", key],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = p.stdout.readline().strip()
        check(line == "Signed", "with the key the update is taken: %r" % line)
        check("632" in dig("Signed._ipp._tcp.signed.test.", "SRV"), "dig sees the signed registration")
    finally:
        p.send_signal(signal.SIGINT)
        p.wait(20)
    check(dig("Signed._ipp._tcp.signed.test.", "SRV") == "", "and it is taken back, signed, after the exit")


def silent_server_case(work):
    use_resolv_conf(work, "nameserver 127.0.0.9\nsearch dead.test\n")
    start = time.monotonic()
    code, doc, err = listing(["--domain", "dead.test", "FORCE=4"], wait="4")
    took = time.monotonic() - start
    said = err.count("do not answer for dead.test.")
    check(code == 0 and doc is not None, "--list of a domain whose server does not answer ends")
    check(took < 7, "on time (%.1f s for --wait 4)" % took)
    check(said == 1, "its silence is said once on stderr: %r" % err.strip()[:300])
    use_resolv_conf(work, "nameserver 127.0.0.1\nsearch example.test\n")


def avahi_case(work):
    state = os.path.join(work, "avahi")
    services = os.path.join(work, "services")
    os.makedirs(services, exist_ok=True)
    env = dict(os.environ, QUORVEL_AVAHI_WIDE_AREA="yes")
    subprocess.run([os.path.join(NETNS, "avahi-up"), services, "quorvel-unicast", state], check=True, env=env)
    try:
        time.sleep(1)
        domains_case(["FORCE=3"], "through avahi-daemon")
        code, doc, err = listing(["--domain", "example.test", "FORCE=3"], wait="10")
        check(doc is not None and doc.get("backend") == 1, "through avahi-daemon: the system's library is used")
        printer = instances(doc, "_ipp._tcp.").get("Far Printer")
        check(printer is not None and printer["port"] == 631, "through avahi-daemon: the instance is listed and resolved")
        box = instances(doc, "_http._tcp.").get("Big Box")
        print("     through avahi-daemon the 40-string TXT instance: %s" %
              ("listed with %d strings" % len(box["txt"]) if box else "not listed"))
    finally:
        subprocess.run([os.path.join(NETNS, "avahi-down"), state])


def start_name_server(work):
    """named with the test zones, copied into work; the network 10.53.0.0/24
    on q0; a resolv.conf naming it over /etc/resolv.conf. The zones' folder."""
    zones = os.path.join(work, "zones")
    shutil.copytree(ZONE_DIR, zones)
    with open(os.path.join(zones, "named.conf.in")) as f:
        conf = f.read().replace("@DIR@", zones)
    with open(os.path.join(zones, "named.conf"), "w") as f:
        f.write(conf)
    subprocess.run(["ip", "addr", "add", "10.53.0.1/24", "dev", "q0"], check=True)
    subprocess.run([os.path.join(NETNS, "named-up"), zones, "example.test"], check=True)
    use_resolv_conf(work, "nameserver 127.0.0.1\nsearch example.test\n")
    return zones


def main():
    work = tempfile.mkdtemp(prefix="quorvel-unicast-")
    zones = start_name_server(work)
    try:
        found = domains_case(["FORCE=4"], "built-in stack")
        check("lab.test." in found, "built-in stack: the network's reverse-mapping domain names lab.test.")
        browse_case()
        update_case()
        register_case(work)
        silent_server_case(work)
        avahi_case(work)
    finally:
        subprocess.run([os.path.join(NETNS, "named-down"), zones])
        shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
