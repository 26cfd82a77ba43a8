#!/usr/bin/env bash
# The quit switch end to end: a running copy (offscreen) ends when
# `quorvel -quit` runs, also after an earlier copy was killed and left its
# socket file behind, and while senders that say nothing crowd its queue;
# with a channel folder of another user (or one open to others), -quit exits 1 at
# once and says why. Runs under netns-run --mount: it mounts a private /tmp of
# its own.
set -euo pipefail

exe=${QUORVEL_EXE:?QUORVEL_EXE names the program}
export QT_QPA_PLATFORM=offscreen

fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(readlink /proc/self/ns/mnt)" != "$(readlink /proc/1/ns/mnt)" ] || fail "run me through netns-run --mount"
[ "${QUORVEL_NETNS:-}" = 1 ] || fail "run me through netns-run --mount"
# The build may itself live under /tmp: copy the program out of the way first.
mount -t tmpfs tmpfs /mnt
cp "$exe" /mnt/quorvel
exe=/mnt/quorvel
# So may the sanitizers' suppression files.
for var in ASAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS UBSAN_OPTIONS; do
  value=${!var:-}
  file=$(printf '%s' "$value" | sed -n 's/.*suppressions=\([^:]*\).*/\1/p')
  if [ -n "$file" ] && [ -f "$file" ]; then
    cp "$file" "/mnt/$var.supp"
    export "$var=${value//"$file"//mnt/$var.supp}"
  fi
done
mount -t tmpfs -o mode=1777 tmpfs /tmp

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

# Starts a copy in the background; its pid goes to $copy.
start_copy() {
  "$exe" "$@" >>/tmp/copies.log 2>&1 &
  copy=$!
  pids+=("$copy")
}

wait_for_socket() {
  for _ in $(seq 1 200); do
    [ -S "$1" ] && return 0
    kill -0 "$copy" 2>/dev/null || fail "the copy ended before listening"
    sleep 0.05
  done
  fail "no socket at $1"
}

# Runs -quit with any further parameters until the copy ends (each -quit
# exits 0 and prints nothing); repeating covers the moment between the socket
# file appearing and listen(), when -quit finds nobody, which is no failure.
quit_copy() {
  local pid=$1 out rc
  for _ in $(seq 1 50); do
    rc=0
    out=$(timeout 5 "$exe" -quit "${@:2}" 2>/tmp/quit-stderr) || rc=$?
    [ -z "$out" ] || fail "-quit ${*:2} printed: $out"
    [ "$rc" = 0 ] || fail "-quit ${*:2} exited $rc: $(cat /tmp/quit-stderr)"
    [ ! -s /tmp/quit-stderr ] || fail "-quit ${*:2} said: $(cat /tmp/quit-stderr)"
    for _ in $(seq 1 20); do
      kill -0 "$pid" 2>/dev/null || break 2
      sleep 0.05
    done
  done
  kill -0 "$pid" 2>/dev/null && fail "the running copy did not end on -quit"
  rc=0
  wait "$pid" || rc=$?
  [ "$rc" = 0 ] || fail "the running copy ended with $rc, not 0"
}

# -quit that must fail at once: exit 1, nothing on stdout, the reason on stderr.
expect_quit_refused() {
  local reason=$1 out rc=0
  out=$(timeout 5 "$exe" -quit 2>/tmp/quit-stderr) || rc=$?
  [ "$rc" = 1 ] || fail "-quit ($reason) exited $rc, not 1"
  [ -z "$out" ] || fail "-quit ($reason) printed: $out"
  grep -q "^quorvel: -quit: .*$reason" /tmp/quit-stderr || fail "-quit did not say '$reason': $(cat /tmp/quit-stderr)"
}

export XDG_RUNTIME_DIR=/tmp/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket=$XDG_RUNTIME_DIR/TQuorvelForm

echo "-quit with no running copy has nothing to close: exit 0 at once, nothing said"
rc=0
out=$(timeout 5 "$exe" -quit 2>/tmp/quit-stderr) || rc=$?
[ "$rc" = 0 ] && [ -z "$out" ] && [ ! -s /tmp/quit-stderr ] || fail "-quit with nobody: exit $rc, $out $(cat /tmp/quit-stderr)"
[ ! -e "$socket" ] || fail "-quit alone made a socket"

echo "a running copy ends on -quit and removes its socket file"
start_copy
wait_for_socket "$socket"
quit_copy "$copy"
[ ! -e "$socket" ] || fail "socket file left after a clean end"

echo "the quit switch comes first: -quit --list closes the running copy instead of browsing"
start_copy
wait_for_socket "$socket"
quit_copy "$copy" --list

echo "senders that connect and say nothing, more than the queue holds, do not keep the window from quitting"
start_copy
wait_for_socket "$socket"
/usr/bin/python3 - "$socket" >/tmp/held.out <<'PY' &
import socket, sys, time
held = []
while len(held) < 100:
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.setblocking(False)
    try:
        s.connect(sys.argv[1])
    except BlockingIOError:
        break
    held.append(s)
print(len(held), flush=True)
time.sleep(60)
PY
holder=$!
pids+=("$holder")
for _ in $(seq 1 100); do
  [ -s /tmp/held.out ] && break
  sleep 0.05
done
[ "$(cat /tmp/held.out)" -gt 16 ] || fail "the silent senders did not fill the queue: $(cat /tmp/held.out)"
quit_copy "$copy"
kill "$holder"
wait "$holder" 2>/dev/null || true

echo "Ctrl-C and SIGTERM close the window like the quit message: exit 0, socket file removed"
for sig in INT TERM; do
  start_copy
  wait_for_socket "$socket"
  kill -"$sig" "$copy"
  for _ in $(seq 1 100); do
    kill -0 "$copy" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$copy" 2>/dev/null && fail "SIG$sig did not end the window within 5 s"
  rc=0
  wait "$copy" || rc=$?
  [ "$rc" = 0 ] || fail "SIG$sig: the window ended with $rc, not 0"
  [ ! -e "$socket" ] || fail "SIG$sig: socket file left behind"
done

echo "a copy killed by SIGKILL leaves its socket file; the next copy still ends on -quit"
start_copy
wait_for_socket "$socket"
kill -9 "$copy"
wait "$copy" 2>/dev/null || true
[ -S "$socket" ] || fail "expected the killed copy's socket file"
start_copy
quit_copy "$copy"

echo "'quit' without a switch character starts the program normally"
start_copy quit
wait_for_socket "$socket"
sleep 0.3
kill -0 "$copy" 2>/dev/null || fail "'quit' ended the program"
echo "... and -quit FORCE=3 takes the quit path only: no warning"
export QUORVEL_DNSSD_LIBRARY=/nonexistent/libdns_sd.so.1
quit_copy "$copy" FORCE=3
unset QUORVEL_DNSSD_LIBRARY
! grep -q "DNSSD.DLL not found" /tmp/quit-stderr /tmp/copies.log || fail "the quit path showed the warning"

echo "without XDG_RUNTIME_DIR the socket lives in a private /tmp/quorvel-<uid>"
unset XDG_RUNTIME_DIR
folder=/tmp/quorvel-$(id -u)
start_copy
wait_for_socket "$folder/TQuorvelForm"
[ "$(stat -c %a "$folder")" = 700 ] || fail "$folder is not 0700"
quit_copy "$copy"

echo "a /tmp/quorvel-<uid> open to others is refused: the copy runs but cannot be reached"
chmod 755 "$folder"
: >/tmp/copies.log
start_copy
for _ in $(seq 1 200); do
  grep -q "quit channel unavailable" /tmp/copies.log && break
  sleep 0.05
done
grep -q "quit channel unavailable" /tmp/copies.log || fail "the copy did not report the refused folder"
[ ! -e "$folder/TQuorvelForm" ] || fail "listened in a folder open to others"
expect_quit_refused "the folder $folder is open to other users"
kill -0 "$copy" 2>/dev/null || fail "the copy should still run"
kill "$copy"
wait "$copy" 2>/dev/null || true

echo "a /tmp/quorvel-<uid> of another user: -quit exits 1 and says whose it is"
chmod 700 "$folder"
if chown 65534 "$folder" 2>/dev/null && [ "$(stat -c %u "$folder")" = 65534 ]; then
  expect_quit_refused "the folder $folder belongs to another user"
else
  echo "(cannot give the folder away here; skipped)"
fi

echo "PASS"
