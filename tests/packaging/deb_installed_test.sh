#!/usr/bin/env bash
# The package installed with dpkg -i as on a user's machine, inside the mount
# and network namespace that `netns-run --mount` makes: /usr, /var and /etc
# become overlays on a scratch tmpfs, so the install and everything after it
# vanish with the namespace. Then /usr is made read-only, as it is for a user,
# and the installed program starts its window offscreen with the built-in
# stack, is closed by `quorvel -quit` with exit 0, and writes nothing under
# /usr, /var or /etc.
#
#   deb_installed_test.sh PACKAGE_DIR MAKER [--expect-data-folder]
#
# --expect-data-folder: the program's folder cannot be written, so
# fullservices.txt must be in the user's data folder,
# ~/.local/share/MAKER/fullservices.txt.
set -euo pipefail
deb=$(realpath "$(echo "$1"/quorvel_*.deb)")
maker=$2 expect_data_folder=${3:-}
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "${QUORVEL_NETNS:-}" = 1 ] || fail "run through tests/netns/netns-run --mount"
# Installing needs the real root: in a user namespace the system's files
# belong to nobody, and an overlay cannot copy them up.
if [ "$(awk 'NR == 1 { print $1 " " $2 }' /proc/self/uid_map)" != "0 0" ]; then
  echo "SKIP: dpkg -i needs root" >&2
  exit 77
fi

scratch=$(mktemp -d /tmp/quorvel-installed.XXXXXX)
# The mounts end with the namespace; the folder they hang on must go now.
cleanup() {
  cd /
  umount -l /usr /var /etc /run/dbus "$scratch" 2>/dev/null || true
  rmdir "$scratch"
}
trap cleanup EXIT
mount -t tmpfs -o mode=0755 quorvel-installed "$scratch"
for top in usr var etc; do
  mkdir "$scratch/$top-upper" "$scratch/$top-work"
  mount -t overlay "quorvel-$top" -o "lowerdir=/$top,upperdir=$scratch/$top-upper,workdir=$scratch/$top-work" "/$top"
done
# No system bus: nothing reaches the machine's own DNS-SD service.
if [ -d /run/dbus ]; then mount -t tmpfs -o mode=0755 quorvel-no-bus /run/dbus; fi

DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -i"; }
[ "$(dpkg-query -W -f='${Status}' quorvel)" = "install ok installed" ] || fail "not installed: $(cat "$scratch/dpkg.log")"
[ "$(command -v quorvel)" = /usr/bin/quorvel ] || fail "quorvel is not on the PATH"
mount -o remount,ro /usr
changes() { (cd "$scratch" && find usr-upper var-upper etc-upper | LC_ALL=C sort); }
before=$(changes)

# A user of the run's own: a home and a runtime folder on the scratch tmpfs,
# the folders under it at their defaults.
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" QT_QPA_PLATFORM=offscreen
unset XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"
cd "$HOME"

quorvel FORCE=4 >"$scratch/window.log" 2>&1 &
window=$!
# The window listens for the quit switch once it is up.
for _ in $(seq 300); do
  [ -S "$XDG_RUNTIME_DIR/TQuorvelForm" ] && break
  kill -0 "$window" 2>/dev/null || { cat "$scratch/window.log"; fail "the window ended at start"; }
  sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/TQuorvelForm" ] || { kill "$window"; fail "the window never listened for the quit switch"; }
quorvel -quit || fail "-quit exited $?"
for _ in $(seq 300); do
  kill -0 "$window" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$window" 2>/dev/null; then kill "$window"; fail "the window did not close on -quit"; fi
status=0
wait "$window" || status=$?
[ "$status" = 0 ] || { cat "$scratch/window.log"; fail "the window exited $status"; }

written=$(comm -13 <(echo "$before") <(changes))
[ -z "$written" ] || fail "written outside the user's folders: $written"
if [ "$expect_data_folder" = --expect-data-folder ]; then
  list="$HOME/.local/share/$maker/fullservices.txt"
  [ -f "$list" ] && [ ! -L "$list" ] || fail "no $list; the home holds: $(cd "$HOME" && find . | head -20)"
  grep -a -q '^ipp=IPP (Internet Printing Protocol)' "$list" || fail "$list lacks the IPP line"
  [ ! -e /usr/bin/fullservices.txt ] || fail "fullservices.txt beside the installed program"
  echo "fullservices.txt written to $list"
fi
echo "installed with dpkg -i; the window started and closed on -quit"
