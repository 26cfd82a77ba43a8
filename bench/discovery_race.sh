#!/usr/bin/env bash
# Cold-start discovery race across a veth pair between two private network
# namespaces: quorvel through the built-in stack (FORCE=4) and through the
# system library and a fresh avahi-daemon (FORCE=3), avahi-browse against a
# fresh avahi-daemon, and python3-zeroconf's own browser, each timed until 20
# and then 300 instances published by python3-zeroconf are resolved with an
# address; the same with half the instances behind a second link of the near
# side; then quorvel through avahi's client library against avahi-browse at
# 100 and 300 instances, three rounds each; then the CPU of an idle --watch
# with 50 instances.
#   discovery_race.sh BUILD_DIR [COUNT...]
set -euo pipefail
build=$(readlink -f "${1:?usage: discovery_race.sh BUILD_DIR [COUNT...]}")
shift
here=$(cd "$(dirname "$0")" && pwd)
export QUORVEL_EXE=$build/quorvel
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(20 300)
"$here/../tests/netns/netns-run" --mount -- /usr/bin/python3 "$here/discovery_race.py" "${counts[@]}"
"$here/../tests/netns/netns-run" --mount -- /usr/bin/python3 "$here/discovery_race.py" two-links "${counts[@]}"
"$here/../tests/netns/netns-run" --mount -- /usr/bin/python3 "$here/discovery_race.py" library 100 300
"$here/../tests/netns/netns-run" --mount -- /usr/bin/python3 "$here/discovery_race.py" idle 50
