#!/bin/sh
# The beat through a private PulseAudio server with a busy loop on every CPU, beside
# paplay of the same click track rendered beforehand (the server's own exactness),
# in the same run; then CPU while playing, while paused and while the device is
# missing. Figures, not a test: see bench/README.md.
#
#   bench/audio/pulse_bench.sh build [seconds=600] [idle-seconds=30]
#
# Needs pulseaudio and pulseaudio-utils (tools/packages.txt) and a built tree
# (target e2e_audio_pulse).
set -eu
build=${1:-build}
seconds=${2:-600}
idle=${3:-30}
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
MINI_PULSE_SECONDS=$seconds MINI_PULSE_IDLE_SECONDS=$idle MINI_PULSE_PEER=1 \
  "$build/tests/e2e/audio/e2e_audio_pulse" | grep -E '^(pulse e2e|paplay peer|cpu|\[  (PASSED|FAILED|SKIPPED))' || true
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
