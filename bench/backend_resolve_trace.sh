#!/usr/bin/env bash
# One run of backend_resolve_timer against 20 python3-zeroconf services, with
# every datagram on 224.0.0.251:5353 timestamped by wire_trace.py, in a
# private network namespace of its own.
#   backend_resolve_trace.sh BUILD_DIR OUTDIR [RUNS]   (trace in OUTDIR/trace.txt)
# RUNS timer runs follow one another without a pause, as in backend_resolve.sh.
set -euo pipefail
build=$(readlink -f "${1:?usage: backend_resolve_trace.sh BUILD_DIR OUTDIR}")
out=$(mkdir -p "${2:?usage: backend_resolve_trace.sh BUILD_DIR OUTDIR}" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
timer="$build/bench/backend_resolve_timer"
[ -x "$timer" ] || { echo "backend_resolve_trace: $timer not built (configure with -DQUORVEL_BUILD_BENCH=ON)"; exit 1; }
runs=${3:-1}
exec "$here/../tests/netns/netns-run" -- bash -c '
  set -euo pipefail
  here=$1 timer=$2 out=$3 runs=$4 n=20
  coproc PEER { /usr/bin/python3 "$here/zeroconf_bench_peer.py" publish $n; }
  read -r line <&"${PEER[0]}"
  [ "$line" = ready ] || { echo "peer did not start"; exit 1; }
  sleep 2  # let the announcements pass, so the trace holds only the run
  /usr/bin/python3 "$here/wire_trace.py" "$out/datagrams" 127.0.0.1 40 > "$out/trace.txt" &
  trace=$!
  sleep 0.5
  for i in $(seq "$runs"); do
    echo "$(date +%s.%N) built-in back-end, $n services, run $i: $("$timer" $n || true) ms"
  done | tee "$out/result.txt"
  sleep 0.5
  kill "$trace" 2>/dev/null || true
  wait "$trace" 2>/dev/null || true
  exec {PEER[1]}>&-
  wait "$PEER_PID" 2>/dev/null || true
' _ "$here" "$timer" "$out" "$runs"
