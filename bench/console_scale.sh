#!/usr/bin/env bash
# Scale of the console browser: 300 instances of one type from
# python3-zeroconf listed by `quorvel --list --wait 10` (time until the last
# is resolved, peak threads, descriptors, resident memory), the same 300 from
# avahi-daemon through `avahi-browse -a -r -t -p`, and the CPU time of
# `quorvel --watch` over 60 s with 50 instances and nothing changing.
# Everything runs inside private network namespaces.
#   console_scale.sh BUILD_DIR
set -euo pipefail
build=$(readlink -f "${1:?usage: console_scale.sh BUILD_DIR}")
here=$(cd "$(dirname "$0")" && pwd)
netns=$here/../tests/netns
export QUORVEL_EXE=$build/quorvel
"$netns/netns-run" -- /usr/bin/python3 "$here/console_scale.py" quorvel 300
"$netns/netns-run" -- /usr/bin/python3 "$here/console_scale.py" idle 50
"$netns/netns-run" --veth --mount -- /usr/bin/python3 "$here/console_scale.py" avahi 300
