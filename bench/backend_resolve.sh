#!/usr/bin/env bash
# Time from starting a browse until all 20 instances published by
# python3-zeroconf are resolved (SRV, TXT): the built-in back-end, then
# python3-zeroconf's own browser, in the same private network namespace.
#   backend_resolve.sh BUILD_DIR
set -euo pipefail
build=$(readlink -f "${1:?usage: backend_resolve.sh BUILD_DIR}")
here=$(cd "$(dirname "$0")" && pwd)
timer="$build/bench/backend_resolve_timer"
[ -x "$timer" ] || { echo "backend_resolve: $timer not built (configure with -DQUORVEL_BUILD_BENCH=ON)"; exit 0; }
exec "$here/../tests/netns/netns-run" -- bash -c '
  set -euo pipefail
  here=$1 timer=$2 n=20 runs=5
  coproc PEER { /usr/bin/python3 "$here/zeroconf_bench_peer.py" publish $n; }
  read -r line <&"${PEER[0]}"
  [ "$line" = ready ] || { echo "peer did not start"; exit 1; }
  for i in $(seq $runs); do echo "built-in back-end, $n services, run $i: $("$timer" $n) ms"; done
  for i in $(seq $runs); do echo "python3-zeroconf browser, $n services, run $i: $(/usr/bin/python3 "$here/zeroconf_bench_peer.py" browse $n) ms"; done
  exec {PEER[1]}>&-
  wait "$PEER_PID" 2>/dev/null || true
' _ "$here" "$timer"
