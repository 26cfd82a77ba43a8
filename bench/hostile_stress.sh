#!/usr/bin/env bash
# A hostile host on the link against `quorvel --watch --json FORCE=4`, each
# scenario beside a genuine python3-zeroconf service: 3,000 instances of one
# type that never resolve (also at an open-file limit of 256), 12,000 of them
# (past a link's cache bound), 3,000 service types, 20,000 addresses for one
# instance's host, and 200 instances churned by goodbyes and re-announcements.
# Prints peak threads, descriptors and resident memory, CPU while quiet
# afterwards, how long the exit after SIGINT took, the bytes --watch wrote,
# and whether services published after the flood are shown. Everything runs
# inside private network namespaces (a veth pair between two of them).
#   hostile_stress.sh BUILD_DIR|QUORVEL_EXE [SCENARIO...]
set -euo pipefail
target=$(readlink -f "${1:?usage: hostile_stress.sh BUILD_DIR|QUORVEL_EXE [SCENARIO...]}")
shift
here=$(cd "$(dirname "$0")" && pwd)
if [ -d "$target" ]; then export QUORVEL_EXE=$target/quorvel; else export QUORVEL_EXE=$target; fi
exec "$here/../tests/netns/netns-run" -- /usr/bin/python3 "$here/hostile_stress.py" "$@"
