#!/usr/bin/env bash
# quorvel --help names every switch the program takes, and every switch it
# names is one the program takes (none is refused as unknown).
set -u
exe="${QUORVEL_EXE:?QUORVEL_EXE not set}"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

help="$("$exe" --help)" || fail "--help exits $?"
for switch in --list --wait --quiet --json --watch --register --describe --version --help -quit FORCE=n; do
  grep -q -- "^  $switch " <<<"$help" || fail "--help does not describe $switch"
done

# Every switch the help names, alone or with a harmless value, is known.
for switch in $(grep -o -- ' --[a-z]*' <<<"$help" | sort -u); do
  case "$switch" in
    --wait | --quiet | --json) args=(--list "$switch" 0 --wait 0) ;;
    --list) args=(--list --wait 0 FORCE=9) ;;
    --watch) continue ;;  # runs until interrupted; parsed with --list's rules
    --register) args=(--register) ;;
    --describe) args=(--describe _ipp._tcp.) ;;
    # Known with what they go with.
    --domain) args=(--list --domain local --wait 0 FORCE=9) ;;
    --host) args=(--list --host 127.0.0.1 --wait 0 FORCE=4) ;;
    --domains) args=(--domains --wait 0 FORCE=9) ;;
    --tsig-key) args=(--register Printer _ipp._tcp 631 --domain example.test --tsig-key /nonexistent) ;;
    *) args=("$switch") ;;
  esac
  [ "$switch" = --json ] && args=(--list --json --wait 0 FORCE=9)
  if "$exe" "${args[@]}" 2>&1 | grep -q "unknown"; then fail "$switch is named by --help but refused"; fi
done

[ "$failures" = 0 ] && echo "help command: every switch named and known"
exit $((failures > 0))
