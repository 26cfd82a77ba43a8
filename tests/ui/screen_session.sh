# Sourced by the window's tests under a screen: a scratch folder, Xvfb at
# 1280x1024 and the accessibility bus of the D-Bus session in force. Every
# process put in `pids` is ended, by its id, when the test ends.
work=$(mktemp -d)
pids=()
screen_session_end() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap screen_session_end EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
/usr/libexec/at-spi-bus-launcher --launch-immediately &
pids+=($!)
