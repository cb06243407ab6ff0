#!/usr/bin/python3
"""Renders the real-instrument corpus of the pitch benchmark.

For each instrument a MIDI file plays every semitone of its range (clamped to
E1..C7) as a held note, and fluidsynth renders it from the General MIDI
soundfont with reverb and chorus off. The stereo result is mixed to mono 16-bit
at 44 100 Hz. Next to each WAV file, notes.csv lists every note as
instrument,midi,onset_s,release_s so that the benchmark knows where each note
is held.

Usage: render_corpus.py OUT_DIR [SOUNDFONT]
Only the standard library is used; MIDI files are written by hand.
"""
import array
import os
import struct
import subprocess
import sys
import wave

RATE = 44100
TICKS = 480          # ticks per quarter note
TEMPO_US = 500000    # 120 beats per minute: one tick is 1/960 s
HOLD_S = 1.6         # note held this long
GAP_S = 0.6          # silence after each release, for the release tail to die
VELOCITY = 100
# Gain 2 puts the loudest notes near -4 dBFS, the level of a close microphone.

# name, General MIDI program (0-based), lowest and highest MIDI note.
INSTRUMENTS = [
    ("guitar", 25, 40, 84),          # steel-string acoustic, E2..C6
    ("acoustic bass", 32, 28, 55),   # E1..G3
    ("electric bass", 33, 28, 60),   # fingered, E1..C4
    ("piano", 0, 28, 96),            # E1..C7
    ("violin", 40, 55, 96),          # G3..C7
    ("cello", 42, 36, 76),           # C2..E5
    ("flute", 73, 60, 96),           # C4..C7
    ("trumpet", 56, 54, 82),         # F#3..A#5
    ("saxophone", 65, 49, 81),       # alto, C#3..A5
    # The reed organ: the pipe and drawbar organs of the soundfont add 16' and
    # 5 1/3' ranks, whose common period lies an octave below the keyed note.
    ("organ", 20, 28, 96),           # reed organ, E1..C7
]


def var_len(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def seconds_to_ticks(s):
    return round(s * 1e6 / TEMPO_US * TICKS)


def midi_file(program, notes):
    """One track: tempo, program change, then each note held HOLD_S."""
    ev = bytearray()
    ev += var_len(0) + b"\xFF\x51\x03" + TEMPO_US.to_bytes(3, "big")
    ev += var_len(0) + bytes([0xC0, program])
    hold = seconds_to_ticks(HOLD_S)
    gap = seconds_to_ticks(GAP_S)
    first = True
    for n in notes:
        ev += var_len(0 if first else gap) + bytes([0x90, n, VELOCITY])
        ev += var_len(hold) + bytes([0x80, n, 0])
        first = False
    ev += var_len(gap) + b"\xFF\x2F\x00"
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS)
    return header + b"MTrk" + struct.pack(">I", len(ev)) + bytes(ev)


def to_mono(stereo_path, mono_path):
    with wave.open(stereo_path, "rb") as w:
        channels, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
        frames = w.readframes(w.getnframes())
    if width != 2 or rate != RATE:
        raise SystemExit(f"{stereo_path}: expected 16-bit at {RATE} Hz")
    s = array.array("h", frames)
    if sys.byteorder != "little":
        s.byteswap()
    mono = array.array("h", ((sum(s[i:i + channels]) // channels) for i in range(0, len(s), channels)))
    peak = max(abs(v) for v in mono)
    with wave.open(mono_path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(mono.tobytes())
    return peak


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    out = sys.argv[1]
    sf2 = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/sounds/sf2/FluidR3_GM.sf2"
    os.makedirs(out, exist_ok=True)
    rows = []
    for name, program, lo, hi in INSTRUMENTS:
        stem = os.path.join(out, name.replace(" ", "_"))
        notes = list(range(max(lo, 28), min(hi, 96) + 1))
        with open(stem + ".mid", "wb") as f:
            f.write(midi_file(program, notes))
        subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "2.0", "-r", str(RATE),
                        "-o", "synth.reverb.active=0", "-o", "synth.chorus.active=0",
                        "-F", stem + "_stereo.wav", sf2, stem + ".mid"],
                       check=True, stdout=subprocess.DEVNULL)
        peak = to_mono(stem + "_stereo.wav", stem + ".wav")
        os.remove(stem + "_stereo.wav")
        os.remove(stem + ".mid")
        print(f"{name:14s} {len(notes):3d} notes, peak {peak}", file=sys.stderr)
        for i, n in enumerate(notes):
            onset = i * (HOLD_S + GAP_S)
            rows.append(f"{name},{n},{onset:.6f},{onset + HOLD_S:.6f}")
    with open(os.path.join(out, "notes.csv"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
