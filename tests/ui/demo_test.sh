#!/usr/bin/env bash
# `make demo` as a new user meets it: scripts/demo under Xvfb, the All
# services page picked by the keyboard, one screenshot, and at least five
# instances listed (read over AT-SPI). The demo's namespaces are the test's
# own.
#   demo_test.sh BUILD_DIR SCREENSHOT.png
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(readlink -f "$1")
shot=$2
# The demo's two namespaces, with the test's D-Bus session and X server
# inside them (a session bus may listen on an abstract socket, which a
# network namespace does not share).
if [ "${QUORVEL_NETNS:-}" != 1 ]; then
  exec "$root/tests/netns/netns-run" --veth -- "$root/tests/netns/far-side" bash "$0" "$@"
fi
if [ "${QUORVEL_DEMO_TEST_BUS:-}" != 1 ]; then
  export QUORVEL_DEMO_TEST_BUS=1
  exec dbus-run-session -- bash "$0" "$@"
fi

source "$(dirname "$0")/screen_session.sh"

XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb \
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$root/scripts/demo" "$build" >"$work/demo.log" 2>&1 &
demo=$!
id=''
for _ in $(seq 1 150); do
  id=$(xdotool search --onlyvisible --name '^Quorvel' 2>/dev/null | head -n 1) || true
  [ -n "$id" ] && break
  sleep 0.2
done
[ -n "$id" ] || { echo "no window of the demo"; cat "$work/demo.log"; exit 1; }
program=$(xdotool getwindowpid "$id")
pids=("$program" "${pids[@]}")
sleep 1
xdotool windowfocus --sync "$id" key ctrl+Tab

rows=$(/usr/bin/python3 - <<'PY'
import sys, time
import pyatspi

def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)

end = time.time() + 40
rows = 0
while time.time() < end and rows < 5:
    for app in pyatspi.Registry.getDesktop(0):
        for node in walk(app):
            if node.getRole() == pyatspi.ROLE_TABLE and node.name == "All service instances":
                rows = node.queryTable().nRows
    time.sleep(0.5)
print(rows)
PY
)
sleep 1
xwd -silent -id "$id" >"$work/demo.xwd"
convert "$work/demo.xwd" "$shot"
kill "$program"
wait "$demo" || true
echo "the demo lists $rows instances; screenshot $shot"
[ "$rows" -ge 5 ] || { cat "$work/demo.log"; exit 1; }
