#!/usr/bin/env bash
# quorvel --describe <type>: prints the type's description, or nothing, and
# exits 0; an empty type is a usage error (exit 2). Writes fullservices.txt
# beside the program on the way.
set -u
exe="${QUORVEL_EXE:?QUORVEL_EXE not set}"
failures=0

expect() {  # expect <type> <expected output> [exit code, 0 by default]
  local out rc
  out="$("$exe" --describe "$1" 2>/dev/null)"
  rc=$?
  if [ "$rc" != "${3:-0}" ] || [ "$out" != "$2" ]; then
    echo "FAIL: --describe '$1' gave '$out' (exit $rc), expected '$2' (exit ${3:-0})" >&2
    failures=$((failures + 1))
  fi
}

expect "_ipp._tcp." "IPP (Internet Printing Protocol)"
expect "_IPP._tcp." "IPP (Internet Printing Protocol)"
expect "_airplay._tcp." "Apple Airplay"
expect "_gds_db._tcp." "gds_db"
expect "_qwzx._tcp." ""
expect "" "" 2
expect " " "" 2

# Unknown types print nothing at all, not even an empty line.
if [ -n "$("$exe" --describe _qwzx._tcp. | od -An -c)" ]; then
  echo "FAIL: unknown type printed something" >&2
  failures=$((failures + 1))
fi

listing="$(dirname "$exe")/fullservices.txt"
if [ ! -s "$listing" ] || ! grep -q $'^airplay=Apple Airplay\r$' "$listing"; then
  echo "FAIL: $listing missing or without the built-in airplay line" >&2
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] && echo "describe command: all cases passed"
exit $((failures > 0))
