#!/bin/sh
# The beat through a private PulseAudio server with a busy loop on every CPU and
# short bursts of more, beside paplay of the same click track rendered beforehand
# (the server's own exactness, asked for the same latency) in the same run: worst
# onset spread in samples, intervals off by more than 1 ms, underruns the server
# logged for each; then CPU while playing, while paused and while the card is
# gone. klick, a peer metronome, plays on a private JACK server (dummy driver) for
# the same stretch, and its CPU is measured beside ours.
#
#   bench/audio/pulse_bench.sh build [minutes=10] [idle-seconds=30] [period-frames]
#
# period-frames sets MINI_SDL_PLAYBACK_FRAMES (the backend's period on a sound
# server) to measure another size than the built-in one. Needs pulseaudio and
# pulseaudio-utils (tools/packages.txt), and for the peer klick and jackd, and a
# built tree (target e2e_audio_pulse).
set -eu
build=${1:-build}
minutes=${2:-10}
idle=${3:-30}
frames=${4:-}
seconds=$((minutes * 60))
if [ -n "$frames" ]; then
  export MINI_SDL_PLAYBACK_FRAMES="$frames"
  export MINI_PULSE_PEER_LATENCY_MS=$((frames * 1000 / 44100))
fi
tmp=$(mktemp -d)
jack=
klick=
cleanup() {
  [ -n "$klick" ] && kill "$klick" 2>/dev/null || true
  [ -n "$jack" ] && kill "$jack" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

# CPU seconds (user + system) of a process so far.
cpu_of() {
  awk -v tck="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print ($12 + $13) / tck }' "/proc/$1/stat"
}

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
if command -v jackd >/dev/null && command -v klick >/dev/null; then
  export JACK_DEFAULT_SERVER="bench_pulse_$$" JACK_NO_AUDIO_RESERVATION=1
  jackd --no-realtime -d dummy -r 44100 -p 1024 >"$tmp/jackd.log" 2>&1 &
  jack=$!
  sleep 2
  klick -n bench_klick 5/8 131 >"$tmp/klick.log" 2>&1 &
  klick=$!
  sleep 1
  if kill -0 "$klick" 2>/dev/null; then klick_cpu0=$(cpu_of "$klick"); klick_t0=$(date +%s.%N); else klick=; fi
fi
[ -n "$klick" ] || echo "klick    skipped: klick or jackd missing, or klick did not start"

MINI_PULSE_SECONDS=$seconds MINI_PULSE_IDLE_SECONDS=$idle MINI_PULSE_PEER=1 \
  "$build/tests/e2e/audio/e2e_audio_pulse" | grep -E '^(pulse e2e|paplay peer|cpu|server|after|\[  (PASSED|FAILED|SKIPPED))' || true

if [ -n "$klick" ]; then
  # klick played through the whole run above (ours, the paplay peer and the idle
  # stretches): its share of one core over that time.
  awk -v c0="$klick_cpu0" -v c1="$(cpu_of "$klick")" -v t0="$klick_t0" -v t1="$(date +%s.%N)" \
    'BEGIN { printf "klick    cpu (%% of one core) while playing: %.2f over %.0f s\n", (c1 - c0) * 100 / (t1 - t0), t1 - t0 }'
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
