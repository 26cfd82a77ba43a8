#!/usr/bin/env bash
# After a flood of 3,000 instances that never resolve: the query datagrams and
# CPU seconds of quorvel --watch (built-in stack) and of avahi-daemon with
# avahi-browse, minute by minute, and how soon a later service is listed.
# Inside private network namespaces (a veth pair between two of them).
#   flood_quiet.sh BUILD_DIR|QUORVEL_EXE [MINUTES]
set -euo pipefail
target=$(readlink -f "${1:?usage: flood_quiet.sh BUILD_DIR|QUORVEL_EXE [MINUTES]}")
shift
here=$(cd "$(dirname "$0")" && pwd)
if [ -d "$target" ]; then export QUORVEL_EXE=$target/quorvel; else export QUORVEL_EXE=$target; fi
exec "$here/../tests/netns/netns-run" --mount -- /usr/bin/python3 "$here/flood_quiet.py" "$@"
