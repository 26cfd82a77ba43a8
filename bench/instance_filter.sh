#!/usr/bin/env bash
# Filtering 2,000 instances as the user types (the main window, scripted
# back-end, offscreen): the time of one keystroke in the instance filter with
# the layout and painting that follow. Inside a private network namespace.
#   instance_filter.sh BUILD_DIR
set -euo pipefail
build=$(readlink -f "${1:?usage: instance_filter.sh BUILD_DIR}")
here=$(cd "$(dirname "$0")" && pwd)
bench="$build/bench/instance_filter_bench"
[ -x "$bench" ] || { echo "instance_filter: $bench not built (configure with -DQUORVEL_BUILD_BENCH=ON)"; exit 0; }
# The window keeps its settings in a folder of the run's own, not the user's.
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
"$here/../tests/netns/netns-run" -- env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$config" \
  "$bench" --benchmark_counters_tabular=true
