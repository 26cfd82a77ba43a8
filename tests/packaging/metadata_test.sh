#!/usr/bin/env bash
# The installed texts as their own tools judge them; a warning fails too.
#   metadata_test.sh desktop FILE | appstream FILE | man FILE SOURCE_DIR
set -euo pipefail
kind=$1 file=$2
case "$kind" in
  desktop)
    # desktop-file-validate fails on errors only; its warnings count here.
    # A hint stays a hint (two main categories, Network and Utility, are asked for).
    report=$(desktop-file-validate "$file" 2>&1) || { echo "$report"; exit 1; }
    [ -n "$report" ] && echo "$report"
    if grep -E ': (error|warning):' <<<"$report" >/dev/null; then exit 1; fi
    ;;
  appstream)
    appstreamcli validate --no-net --pedantic "$file"
    ;;
  man)
    # groff's warnings reach standard error; the page itself goes nowhere.
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then echo "$warnings"; exit 1; fi
    # The sections a reader looks for are there.
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES; do
      grep -q "^\.SH \"\?$section\"\?\$" "$file" || { echo "no section $section" >&2; exit 1; }
    done
    # Every environment variable the program reads by name is documented.
    for name in $(grep -rhoE 'getenv\("[A-Za-z_0-9]+"\)' "$3/src" | sed -E 's/.*"(.*)".*/\1/' | sort -u); do
      grep -q "^\.B[IR]* .*\b$name\b" "$file" || { echo "the environment variable $name is read but not documented" >&2; exit 1; }
    done
    ;;
  *)
    echo "unknown check: $kind" >&2
    exit 2
    ;;
esac
