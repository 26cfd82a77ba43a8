#!/usr/bin/env bash
# quorvel --register against avahi-daemon, inside netns-run --veth --mount:
# `avahi-browse -r` sees the service with its SRV, A and the TXT it was given,
# and drops it after the goodbyes that SIGTERM sends.
set -euo pipefail
[ "${QUORVEL_NETNS:-}" = 1 ] || { echo "run under netns-run --veth --mount" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
netns=$(cd "$here/../netns" && pwd)
exe=${QUORVEL_EXE:?}
work=$(mktemp -d)
reg_pid= browse_pid=
cleanup() {
  for p in $reg_pid $browse_pid; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  "$netns/avahi-down" "$work/state" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work/services" "$work/state"
"$netns/avahi-up" "$work/services" avahihost "$work/state"
# Each link announces its own address: avahi, on q0, hears q0's.
address=$(ip -4 -o addr show dev q0 | awk '{ sub("/.*", "", $4); print $4; exit }')

# Waits until the file holds the text.
wait_for() {
  for _ in $(seq 1 200); do
    grep -qF -- "$2" "$1" && return 0
    sleep 0.1
  done
  return 1
}

avahi-browse -r -p _qtest._tcp > "$work/browse" 2>&1 &
browse_pid=$!
"$exe" --register "Quorvel Printer" _qtest._tcp 631 note=hello "path=/a b" > "$work/name" 2> "$work/stderr" &
reg_pid=$!
for _ in $(seq 1 200); do [ -s "$work/name" ] && break; sleep 0.1; done
[ "$(cat "$work/name")" = "Quorvel Printer" ] || fail "name: $(cat "$work/name") $(cat "$work/stderr")"

# avahi-browse -p writes the blank as \032.
want="=;q0;IPv4;Quorvel\\032Printer;_qtest._tcp;local;$(hostname).local;$address;631;"
wait_for "$work/browse" "$want" || fail "avahi-browse did not resolve it: $(cat "$work/browse")"
line=$(grep -F -- "$want" "$work/browse" | head -1)
case "$line" in
  *'"path=/a b"'*'"note=hello"'* | *'"note=hello"'*'"path=/a b"'*) ;;
  *) fail "TXT not as given: $line" ;;
esac
echo "ok   avahi-browse -r sees the service with its SRV, A and TXT"

kill -TERM "$reg_pid"
rc=0
wait "$reg_pid" || rc=$?
reg_pid=
[ "$rc" = 0 ] || fail "SIGTERM ended --register with $rc"
wait_for "$work/browse" "-;q0;IPv4;Quorvel\\032Printer;_qtest._tcp;local" || fail "avahi kept it: $(cat "$work/browse")"
echo "ok   the goodbyes make avahi drop it"
