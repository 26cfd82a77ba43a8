#!/usr/bin/env bash
# The platform library binds but no DNS-SD service answers (no system bus, no
# avahi-daemon in this mount namespace): with the library only (FORCE=3) the
# window shows one warning box (checked by the test binary given as $1), and
# --list and --watch print one line on standard error; the default mode uses
# the built-in stack and says nothing. Runs under netns-run --mount.
#   service_not_answering_test.sh WINDOW_TEST_BINARY
set -euo pipefail

exe=${QUORVEL_EXE:?QUORVEL_EXE names the program}
window_test=${1:?usage: service_not_answering_test.sh WINDOW_TEST_BINARY}
export QT_QPA_PLATFORM=offscreen AVAHI_COMPAT_NOWARN=1

fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(readlink /proc/self/ns/mnt)" != "$(readlink /proc/1/ns/mnt)" ] || fail "run me through netns-run --mount"
[ "${QUORVEL_NETNS:-}" = 1 ] || fail "run me through netns-run --mount"
# Whatever the machine runs, nothing answers here.
for dir in /run/dbus /run/avahi-daemon; do
  [ -d "$dir" ] && mount -t tmpfs tmpfs "$dir"
done

work=$(mktemp -d)
watcher=
cleanup() {
  [ -n "$watcher" ] && kill -9 "$watcher" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work

expected="quorvel: The DNS-SD library is installed, but its service does not answer (error -65537), so no services can be listed. Start avahi-daemon, or start Quorvel with FORCE=4 to use its built-in mDNS."

echo "the window: one warning box naming the cause"
"$window_test"

echo "--list: one line on standard error, an empty snapshot"
rc=0
"$exe" --list --wait 1 FORCE=3 >"$work/out" 2>"$work/err" || rc=$?
[ "$rc" = 0 ] || fail "--list exited $rc"
[ ! -s "$work/out" ] || fail "--list printed: $(cat "$work/out")"
[ "$(cat "$work/err")" = "$expected" ] || fail "--list stderr: $(cat "$work/err")"

echo "--list in the default mode: the built-in stack, nothing on standard error"
rc=0
"$exe" --list --json --wait 1 >"$work/out" 2>"$work/err" || rc=$?
[ "$rc" = 0 ] || fail "--list exited $rc"
[ ! -s "$work/err" ] || fail "--list stderr: $(cat "$work/err")"
grep -q '"backend":2' "$work/out" || fail "--list did not use the built-in stack: $(cat "$work/out")"

echo "--watch: the same one line, then nothing more until Ctrl-C"
"$exe" --watch FORCE=3 >"$work/out" 2>"$work/err" &
watcher=$!
for _ in $(seq 1 600); do
  [ -s "$work/err" ] && break
  sleep 0.1
done
[ -s "$work/err" ] || fail "--watch said nothing on standard error"
kill -INT "$watcher"
rc=0
wait "$watcher" || rc=$?
watcher=
[ "$rc" = 0 ] || fail "--watch exited $rc"
[ "$(cat "$work/err")" = "$expected" ] || fail "--watch stderr: $(cat "$work/err")"

echo "PASS"
