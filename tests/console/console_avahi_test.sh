#!/usr/bin/env bash
# The console browser against avahi-daemon publishing a static service, inside
# netns-run --veth --mount: the instance is listed with host, port, address
# and TXT, and a type published on two hosts (avahi and python3-zeroconf)
# lists both instances, with the built-in stack and with the system library.
set -euo pipefail
[ "${QUORVEL_NETNS:-}" = 1 ] || { echo "run under netns-run --veth --mount" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
netns=$(cd "$here/../netns" && pwd)
exe=${QUORVEL_EXE:?}
work=$(mktemp -d)
pub_pid=
cleanup() {
  [ -n "$pub_pid" ] && kill "$pub_pid" 2>/dev/null && wait "$pub_pid" 2>/dev/null || true
  "$netns/avahi-down" "$work/state" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/services" "$work/state"
cat > "$work/services/qtest.service" <<'XML'
<?xml version="1.0" standalone='no'?>
<!DOCTYPE service-group SYSTEM "avahi-service.dtd">
<service-group>
  <name>AvahiPrinter</name>
  <service>
    <type>_qtest._tcp</type>
    <port>631</port>
    <txt-record>note=hello</txt-record>
  </service>
</service-group>
XML
"$netns/avahi-up" "$work/services" avahihost "$work/state"

# A second host on the same link: python3-zeroconf on the other veth end.
spec='{"interfaces":["169.254.53.2"],"services":[{"type":"_qtest._tcp.local.","name":"ZeroconfPrinter","host":"zchost.local.","port":9100,"addresses":["169.254.53.2"],"txt":{"k":"v"}}]}'
mkfifo "$work/ready" "$work/stdin"
exec 5<>"$work/stdin"  # keeps the publisher's input open until the test ends
/usr/bin/python3 "$here/zeroconf_publish.py" "$spec" > "$work/ready" < "$work/stdin" &
pub_pid=$!
read -r -t 20 line < "$work/ready"
[ "$line" = ready ] || { echo "zeroconf publisher did not start" >&2; exit 1; }

# Responders may hold an answer back for a second or two (RFC 6762 section
# 6: a record is multicast at most once a second): a quiet second is not yet
# the end of the answers here.
"$exe" --list --json --wait 15 --quiet 3 FORCE=4 > "$work/list.json"
/usr/bin/python3 - "$work/list.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
types = {t["type"]: t for t in doc["types"]}
assert "_qtest._tcp." in types, "type missing: %s" % list(types)
inst = {i["name"]: i for i in types["_qtest._tcp."]["instances"]}
assert set(inst) == {"AvahiPrinter", "ZeroconfPrinter"}, "instances: %s" % sorted(inst)
a = inst["AvahiPrinter"]
assert a["host"] == "avahihost.local" and a["port"] == 631, a
assert {"address": "169.254.53.1", "interface": "q0", "interfaces": ["q0"]} in a["addresses"], a
assert a["txt"] == ["note=hello"], a
z = inst["ZeroconfPrinter"]
assert z["host"] == "zchost.local" and z["port"] == 9100, z
assert {x["address"] for x in z["addresses"]} == {"169.254.53.2"}, z
print("ok   avahi and zeroconf instances of one type both listed and resolved")
PY

# The same through the system's DNS-SD library, which speaks to this
# avahi-daemon over its private D-Bus.
"$exe" --list --json --wait 15 FORCE=3 > "$work/list3.json"
/usr/bin/python3 - "$work/list3.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
assert doc["backend"] == 1, "backend %s" % doc["backend"]
types = {t["type"]: t for t in doc["types"]}
assert "_qtest._tcp." in types, "type missing with the system library: %s" % list(types)
inst = {i["name"]: i for i in types["_qtest._tcp."]["instances"]}
# avahi-daemon does not take in what zeroconf sends from the other veth end,
# so through it only its own instance can be expected.
assert "AvahiPrinter" in inst, "instances: %s" % sorted(inst)
a = inst["AvahiPrinter"]
assert a["host"] == "avahihost.local" and a["port"] == 631 and a["txt"] == ["note=hello"], a
assert "169.254.53.1" in [x["address"] for x in a["addresses"]], a
print("ok   the system library lists and resolves avahi's instance")
PY
