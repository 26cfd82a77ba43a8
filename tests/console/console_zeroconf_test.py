#!/usr/bin/python3
"""The console browser against python3-zeroconf, inside a network namespace:
services appear and resolve (host, port, addresses, TXT), a TXT record is
listed whole (a zero byte inside a value, a boolean attribute, keys differing
only in case), a type published in capitals is the same type and its
instance resolves, a type with instances on two hosts lists both, a goodbye
removes an instance, Ctrl-C ends
--watch with exit 0, a type first published while --watch runs is shown within
seconds, and the command line's error rules hold."""
import json
import os
import select
import signal
import subprocess
import time

from peer_support import check, finish, publisher

EXE = os.environ["QUORVEL_EXE"]
HERE = os.path.dirname(os.path.abspath(__file__))
TYPE = "_qtest._tcp.local."
SPEC = {"services": [
    {"type": TYPE, "name": "Alpha", "host": "hosta.local.", "port": 8080,
     "addresses": ["10.0.0.1"], "txt": {"path": "/a", "x": "caf\u00e9"}},
    {"type": TYPE, "name": "Beta", "host": "hostb.local.", "port": 9090,
     "addresses": ["10.0.0.2"], "txt": {"k": "v"}},
]}


def texts(instance):
    """The address texts of a --json instance; each says its interface too."""
    return [x.get("address") for x in instance.get("addresses", []) if x.get("interface") == "lo"]


class LineReader:
    """Lines of a child's output by a deadline. It reads the pipe itself: a
    text stream's readline() takes every line the pipe holds into its own
    buffer, where select() no longer sees them, so a second event written
    together with the first would wait for the next write."""

    def __init__(self, stream):
        self.fd = stream.fileno()
        self.pending = b""

    def line(self, deadline):
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return None
            chunk = os.read(self.fd, 65536)
            if not chunk:
                return None
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line.decode("utf-8")


def line_reader_rule():
    # The writer stays open, as a running --watch does.
    r, w = os.pipe()
    with os.fdopen(r, "rb") as stream:
        os.write(w, b'{"n":1}\n{"n":2}\n')  # two events, one write
        reader = LineReader(stream)
        deadline = time.monotonic() + 5
        lines = [reader.line(deadline), reader.line(deadline)]
        os.close(w)
    check(lines == ['{"n":1}', '{"n":2}'], "events written together are each read: %s" % lines)


def command_line_rules():
    r = subprocess.run([EXE, "--list", "--bogus"], capture_output=True, text=True, timeout=20)
    check(r.returncode == 2 and r.stderr.splitlines()[0] == "quorvel: unknown parameter: --bogus"
          and "usage:" in r.stderr, "unknown switch with --list: one-line error, usage, exit 2")
    r = subprocess.run([EXE, "--list", "--wait", "x"], capture_output=True, text=True, timeout=20)
    check(r.returncode == 2, "bad --wait value: exit 2")
    r = subprocess.run([EXE, "--list", "FORCE=9"], capture_output=True, text=True, timeout=20)
    check(r.returncode == 1 and r.stderr.strip() == "no DNS-SD back-end available", "no back-end: exit 1")
    r = subprocess.run([EXE, "--help"], capture_output=True, text=True, timeout=20)
    check(r.returncode == 0 and "--watch" in r.stdout, "--help lists the switches")


def list_json(pub):
    start = time.monotonic()
    r = subprocess.run([EXE, "--list", "--json", "--wait", "10", "FORCE=4"], capture_output=True, text=True,
                       timeout=60)
    took = time.monotonic() - start
    check(r.returncode == 0, "--list exits 0")
    doc = json.loads(r.stdout)
    check(doc["backend"] == 2, "backend 2 reported")
    types = {t["type"]: t for t in doc["types"]}
    check("_qtest._tcp." in types, "type listed as the browser keeps it")
    inst = {i["name"]: i for i in types.get("_qtest._tcp.", {"instances": []})["instances"]}
    check(set(inst) == {"Alpha", "Beta"}, "instances on two hosts both listed: %s" % sorted(inst))
    a = inst.get("Alpha", {})
    check(a.get("host") == "hosta.local" and a.get("port") == 8080 and texts(a) == ["10.0.0.1"],
          "Alpha resolved: %s" % a)
    check(sorted(a.get("txt", [])) == ["path=/a", "x=caf\\xE9"], "Alpha TXT, latin-1 byte escaped: %s" % a.get("txt"))
    b = inst.get("Beta", {})
    check(b.get("host") == "hostb.local" and b.get("port") == 9090 and texts(b) == ["10.0.0.2"],
          "Beta resolved on its own host: %s" % b)
    check(took < 9.5, "snapshot taken when quiet, before --wait (%.1f s)" % took)


def listed_beside(spec):
    """The types of `--list --json` while a publisher of its own publishes the spec."""
    pub = publisher(spec)
    try:
        r = subprocess.run([EXE, "--list", "--json", "--wait", "10", "FORCE=4"], capture_output=True, text=True,
                           timeout=60)
    finally:
        pub.terminate()
        pub.wait(timeout=10)
    return json.loads(r.stdout)["types"]


def list_json_txt_whole():
    """Every string after a zero byte was once lost: the record is listed whole."""
    spec = {"services": [{"type": "_qtxt._tcp.local.", "name": "Whole", "host": "hostw.local.", "port": 7,
                          "addresses": ["10.0.0.7"],
                          "txt": {"a": "x\u0000y", "b": "2", "flag": None, "Key": "first", "key": "second"}}]}
    types = {t["type"]: t for t in listed_beside(spec)}
    inst = {i["name"]: i for i in types.get("_qtxt._tcp.", {"instances": []})["instances"]}
    txt = inst.get("Whole", {}).get("txt")
    check(txt == ["a=x\\x00y", "b=2", "flag", "Key=first", "key=second"],
          "TXT record listed whole, zero byte escaped: %s" % txt)


def list_json_type_in_capitals():
    """RFC 6762 section 16: a type published as _HTTP._tcp is _http._tcp;
    its instance resolves whatever case each record spells the names in."""
    spec = {"services": [{"type": "_HTTP._tcp.local.", "name": "Upper Case", "host": "UpperHost.local.", "port": 8088,
                          "addresses": ["10.0.0.8"], "txt": {"k": "v"}}]}
    types = [t for t in listed_beside(spec) if t["type"].lower() == "_http._tcp."]
    check(len(types) == 1, "one type _http._tcp. whatever its case: %s" % [t["type"] for t in types])
    inst = {i["name"]: i for t in types for i in t["instances"]}
    upper = inst.get("Upper Case", {})
    check(upper.get("port") == 8088 and texts(upper) == ["10.0.0.8"] and upper.get("txt") == ["k=v"],
          "the instance under it is listed and resolved: %s" % upper)


def list_text():
    r = subprocess.run([EXE, "--list", "--wait", "10", "FORCE=4"], capture_output=True, text=True, timeout=60)
    lines = r.stdout.splitlines()
    check(r.returncode == 0 and "_qtest._tcp." in lines and "  Alpha" in lines and "    host: hosta.local" in lines
          and "    port: 8080" in lines and "    address: 10.0.0.1 (lo)" in lines and "    txt: path=/a" in lines,
          "text snapshot lists type, instance and details")
    check(lines.index("  Alpha") < lines.index("  Beta") if "  Beta" in lines else False, "sorted by name")


def watch_goodbye(pub):
    w = subprocess.Popen([EXE, "--watch", "--json", "FORCE=4"], stdout=subprocess.PIPE)
    events = LineReader(w.stdout)
    deadline = time.monotonic() + 30
    seen = set()
    while len(seen) < 2:
        line = events.line(deadline)
        if line is None:
            break
        ev = json.loads(line)
        print("  event: " + line.strip(), flush=True)
        if ev["event"] == "instance-added":
            seen.add(ev["instance"]["name"])
    check(seen == {"Alpha", "Beta"}, "--watch reports both instances added")
    pub.stdin.write("goodbye\n")
    pub.stdin.flush()
    gone = set()
    deadline = time.monotonic() + 30
    while len(gone) < 2:
        line = events.line(deadline)
        if line is None:
            break
        ev = json.loads(line)
        if ev["event"] == "instance-removed":
            gone.add(ev["name"])
    check(gone == {"Alpha", "Beta"}, "goodbye removes the instances: %s" % sorted(gone))
    w.send_signal(signal.SIGINT)
    try:
        code = w.wait(timeout=10)
    except subprocess.TimeoutExpired:
        w.kill()
        code = None
    check(code == 0, "Ctrl-C ends --watch with exit 0 (got %s)" % code)


def watch_new_type():
    """A type published after the service-type query has gone quiet in its
    doubling gaps (questions at 0, 1, 3 and 7 s, the next at 15 s)."""
    w = subprocess.Popen([EXE, "--watch", "--json", "FORCE=4"], stdout=subprocess.PIPE)
    events = LineReader(w.stdout)
    time.sleep(8.5)
    spec = {"services": [{"type": "_qlate._tcp.local.", "name": "Late", "host": "late.local.", "port": 7070,
                          "addresses": ["10.0.0.3"], "txt": {}}]}
    started = time.monotonic()
    late = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "zeroconf_publish.py"), json.dumps(spec)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        shown = None
        deadline = started + 20
        while shown is None:
            line = events.line(deadline)
            if line is None:
                break
            ev = json.loads(line)
            if ev["event"] == "instance-added" and ev["instance"]["name"] == "Late":
                shown = time.monotonic() - started
        check(shown is not None and shown < 5,
              "a type published while --watch runs is shown within 5 s (%s)" %
              ("%.1f s" % shown if shown is not None else "not shown"))
    finally:
        late.terminate()
        late.wait(timeout=10)
        w.send_signal(signal.SIGINT)
        w.wait(timeout=10)


def main():
    line_reader_rule()
    command_line_rules()
    list_json_txt_whole()
    list_json_type_in_capitals()
    pub = publisher(SPEC)
    try:
        list_json(pub)
        list_text()
        watch_goodbye(pub)
        watch_new_type()
    finally:
        pub.terminate()
        pub.wait(timeout=10)
    finish()


if __name__ == "__main__":
    main()
