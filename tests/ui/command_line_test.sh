#!/usr/bin/env bash
# The command line as a table: what each line prints, where, and its exit
# code; then where fullservices.txt goes when the program's folder is not the
# user's own, and that neither place is written through a planted link. Runs
# inside a private network namespace (the program starts its network unit).
set -u

exe=${QUORVEL_EXE:?QUORVEL_EXE names the program}
export QT_QPA_PLATFORM=offscreen
scratch=$(mktemp -d /tmp/quorvel-cmdline-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$scratch/runtime XDG_CONFIG_HOME=$scratch/config
mkdir -m 700 "$XDG_RUNTIME_DIR"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# row <exit> <stdout pattern> <stderr pattern> -- <parameters...>
# A pattern is an extended regular expression searched in the output; "-"
# asks for no output at all on that stream.
row() {
  local code=$1 out_pattern=$2 err_pattern=$3
  shift 4
  local rc=0
  timeout 10 "$exe" "$@" >"$scratch/out" 2>"$scratch/err" || rc=$?
  local what="quorvel $*"
  [ "$rc" = "$code" ] || fail "$what: exit $rc, expected $code"
  for stream in out err; do
    local pattern=$out_pattern
    [ "$stream" = err ] && pattern=$err_pattern
    if [ "$pattern" = - ]; then
      [ ! -s "$scratch/$stream" ] || fail "$what: std$stream should be empty: $(head -c 300 "$scratch/$stream")"
    elif ! grep -Eq -- "$pattern" "$scratch/$stream"; then
      fail "$what: std$stream lacks /$pattern/: $(head -c 300 "$scratch/$stream")"
    fi
  done
}

usage='^usage: quorvel --list'
force_said='the first FORCE= parameter holds no number \(such as FORCE=4\)'
version='^Quorvel [0-9]'

echo "--- switches"
row 2 - "^quorvel: unknown switch: --bogus\$" -- --bogus
row 2 - "$usage" -- --bogus
row 2 - "unknown switch: --bogus" -- FORCE=4 --bogus
row 2 - "unknown switch: --" -- --
row 2 - "unknown switch: --\\\\x1B\\[31m" -- $'--\e[31m'
row 2 - "unknown parameter: --bogus" -- --list --bogus
row 0 "$version" - -- --version --bogus
row 0 "^  fullservices.txt\$" - -- --help
row 0 "XDG_DATA_HOME/<maker>/ \\(default ~/.local/share/<maker>/\\)" - -- --help
row 0 "^  <maker> +Quorvel Developers\$" - -- --help

echo "--- FORCE="
row 0 "$version" "^quorvel: $force_said; back-end mode 0 is used\$" -- FORCE=abc --version
row 0 "$version" "$force_said" -- FORCE= --version
row 0 "$version" "$force_said" -- xFORCE=3 --version
row 0 "$version" "$force_said" -- FORCE=99999999999 --version
row 0 "$version" "$force_said" -- FORCE=abc FORCE=2 --version
row 0 "$version" - -- FORCE=4 --version
row 0 "$version" - -- FORCE=-1 --version
row 0 "$version" - -- force=abc --version
row 0 - - -- -quit FORCE=abc

echo "--- --describe"
row 0 "^IPP \\(Internet Printing Protocol\\)\$" - -- --describe _ipp._tcp.
row 0 - - -- --describe _qwzx._tcp.
row 2 - "needs a service type" -- --describe ''
row 2 - "needs a service type" -- --describe ' '
row 2 - "needs a service type" -- --describe

echo "--- -quit"
# Nothing runs, so nothing is left to close: no failure.
row 0 - - -- -quit
row 0 - - -- /QUIT --bogus

echo "--- the toolkit's own options, with two dashes, still open the window"
"$exe" --platform offscreen --reverse >"$scratch/window.log" 2>&1 &
window=$!
pids+=("$window")
for _ in $(seq 1 200); do
  [ -S "$XDG_RUNTIME_DIR/TQuorvelForm" ] && break
  kill -0 "$window" 2>/dev/null || break
  sleep 0.05
done
if [ -S "$XDG_RUNTIME_DIR/TQuorvelForm" ]; then
  row 0 - - -- -quit
  rc=0
  wait "$window" || rc=$?
  [ "$rc" = 0 ] || fail "the window with --platform --reverse ended with $rc"
else
  fail "--platform offscreen --reverse did not open the window: $(head -c 300 "$scratch/window.log")"
fi

echo "--- fullservices.txt"
# A copy of the program in a folder that is not the user's own, as under /usr.
installed=$scratch/installed
mkdir -p "$installed/bin"
cp "$exe" "$installed/bin/quorvel"
export XDG_DATA_HOME=$scratch/data
data="$XDG_DATA_HOME/Quorvel Developers"
victim=$scratch/victim
printf 'not to be overwritten\n' >"$victim"
check_victim() { [ "$(cat "$victim")" = "not to be overwritten" ] || fail "$1: the link's target was overwritten"; }
listing_ok() { grep -q $'^airplay=Apple Airplay\r$' "$1" 2>/dev/null; }

if chown 65534 "$installed/bin" 2>/dev/null && [ "$(stat -c %u "$installed/bin")" = 65534 ]; then
  exe=$installed/bin/quorvel
  row 0 "$version" - -- --version
  listing_ok "$data/fullservices.txt" || fail "installed: no listing in the data folder"
  [ ! -e "$installed/bin/fullservices.txt" ] || fail "installed: wrote into a folder of another user"
  [ "$(stat -c %a "$XDG_DATA_HOME")" = 700 ] || fail "the data folder was made with rights $(stat -c %a "$XDG_DATA_HOME")"

  rm -f "$data/fullservices.txt"
  ln -s "$victim" "$data/fullservices.txt"
  row 0 "$version" "^fullservices.txt not written: $data/fullservices.txt is a symbolic link\$" -- --version
  check_victim "a link in the data folder"
  [ -L "$data/fullservices.txt" ] || fail "the link in the data folder was replaced"
  rm -f "$data/fullservices.txt"
  chown 0 "$installed/bin"
else
  echo "(cannot give a folder away here; the installed case is skipped)"
fi

# The program's own folder with a link planted where the listing goes.
own=$scratch/own
mkdir -p "$own"
cp "$installed/bin/quorvel" "$own/quorvel"
ln -s "$victim" "$own/fullservices.txt"
exe=$own/quorvel
row 0 "$version" "^fullservices.txt not written: $own/fullservices.txt is a symbolic link\$" -- --version
check_victim "a link beside the program"
[ -L "$own/fullservices.txt" ] || fail "the link beside the program was replaced"
listing_ok "$data/fullservices.txt" || fail "a link beside the program: no listing in the data folder"

# Without a link the listing stays beside the program, where it always was.
rm -f "$own/fullservices.txt" "$data/fullservices.txt"
row 0 "$version" - -- --version
listing_ok "$own/fullservices.txt" || fail "no listing beside the program"
[ ! -e "$data/fullservices.txt" ] || fail "wrote the data folder although the program's folder took the listing"

[ "$failures" = 0 ] && echo "command line: all rows passed"
exit $((failures > 0))
