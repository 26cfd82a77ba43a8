#!/usr/bin/env bash
# The main window with a type of 300 instances (scripted back-end, offscreen):
# one rebuild of the instance list, a burst of update messages, and how long
# picking another type blocks the window. Inside a private network namespace.
#   window_scale.sh BUILD_DIR
set -euo pipefail
build=$(readlink -f "${1:?usage: window_scale.sh BUILD_DIR}")
here=$(cd "$(dirname "$0")" && pwd)
bench="$build/bench/window_scale"
[ -x "$bench" ] || { echo "window_scale: $bench not built (configure with -DQUORVEL_BUILD_BENCH=ON)"; exit 0; }
# The window keeps its settings in a folder of the run's own, not the user's.
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
"$here/../tests/netns/netns-run" -- env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$config" "$bench"
