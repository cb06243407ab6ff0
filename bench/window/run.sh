#!/bin/sh
# Window-layer figures: ./bench/window/run.sh [build-dir]
# The first-frame figure runs under a private Xvfb when no display is set.
set -e
build=${1:-build}
bin="$build/bench/window/window_bench"
"$bin" repaint 2000
if [ -n "$DISPLAY" ]; then
  "$bin" first-frame
else
  xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$bin" first-frame
fi
