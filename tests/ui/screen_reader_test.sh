#!/usr/bin/env bash
# What a screen reader sees of the window, over AT-SPI: the program under
# Xvfb with its accessibility bus in a private D-Bus session, python3-zeroconf
# publishing a few services in this namespace, and pyatspi (the system's own
# python3) walking the window's tree in English and in German. Run inside a
# private network namespace (netns-run).
#   screen_reader_test.sh QUORVEL_BINARY
set -euo pipefail
[ "${QUORVEL_NETNS:-}" = 1 ] || { echo "screen_reader_test: not inside netns-run" >&2; exit 2; }
exe=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ "${QUORVEL_SCREEN_READER_INNER:-}" != 1 ]; then
  export QUORVEL_SCREEN_READER_INNER=1
  exec dbus-run-session -- bash "$0" "$@"
fi

source "$(dirname "$0")/screen_session.sh"
sleep 1

mkfifo "$work/in" "$work/out"
/usr/bin/python3 "$root/tests/console/zeroconf_publish.py" '{"services": [
  {"type": "_ipp._tcp.local.", "name": "Office Printer", "host": "printer.local.", "port": 631,
   "addresses": ["127.0.0.31"], "txt": {"rp": "printers/office"}},
  {"type": "_http._tcp.local.", "name": "NAS Web Console", "host": "nas.local.", "port": 80,
   "addresses": ["127.0.0.32"], "txt": {"path": "/"}},
  {"type": "_ssh._tcp.local.", "name": "nas", "host": "nas.local.", "port": 22,
   "addresses": ["127.0.0.32"], "txt": {}}]}' <"$work/in" >"$work/out" &
pids+=($!)
exec {keep}>"$work/in"
read -r line <"$work/out"
[ "$line" = ready ] || { echo "the responder did not start" >&2; exit 1; }

# One run of the window per language, each with settings of its own.
rc=0
for language in English German; do
  conf="$work/config-$language"
  mkdir -p "$conf"
  lang=C.UTF-8
  [ "$language" = German ] && lang=de_DE.UTF-8
  XDG_CONFIG_HOME=$conf XDG_RUNTIME_DIR=$work LC_ALL=$lang LANG=$lang QT_QPA_PLATFORM=xcb \
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$exe" FORCE=4 >"$work/quorvel-$language.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  /usr/bin/python3 "$here/screen_reader_walk.py" "$language" || rc=1
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ $rc = 0 ] || { echo "--- the program's output:"; cat "$work/quorvel-$language.log"; }
done
exit $rc
