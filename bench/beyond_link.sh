#!/usr/bin/env bash
# Beyond the link, measured for the closing comparison: quorvel's built-in
# stack, quorvel through avahi's client library, avahi-browse/avahi-publish
# and python3-zeroconf, against BIND 9 with the test zones (domains, a
# unicast domain listed and resolved, an answer over 512 bytes, a change by
# nsupdate, registration, a refused update, a server that does not answer)
# and against python3-zeroconf beyond a router (--host). Each part makes its
# own namespaces.
#   beyond_link.sh BUILD_DIR
set -euo pipefail
build=$(readlink -f "${1:?usage: beyond_link.sh BUILD_DIR}")
here=$(cd "$(dirname "$0")" && pwd)
export QUORVEL_EXE=$build/quorvel QUORVEL_SOURCE_DIR=$here/.. AVAHI_COMPAT_NOWARN=1
"$here/../tests/netns/netns-run" --veth --mount -- /usr/bin/python3 "$here/beyond_link.py" unicast
"$here/../tests/netns/netns-run" -- /usr/bin/python3 "$here/beyond_link.py" host
