#!/usr/bin/python3
"""Shows the programs at work on a machine without a screen or a sound card: each
runs on a private Xvfb with SDL's disk audio driver in place of the sound card.

    showcase.py tonaro --build BUILD --out DIR    the tuner listens to a flute's A and
                                                  its reading is saved as DIR/tonaro_screen.png
    showcase.py all --build BUILD --out DIR       that, and the metronome playing, as
                                                  DIR/metrova_screen.png

The tuner hears a4-flute.wav beside this script: a flute's A4 (1.5 s, 16-bit mono,
44 100 Hz, rendered with fluidsynth from the FluidR3 General MIDI sound font). Its
steady part is looped to make a note long enough for the reading to settle. The
reading is read off the screen by OCR, as a person would read it.

Everything runs in a temporary folder with its own registry: nothing of the user's
settings is read or changed. Exits with 1 when a program did not start or the
reading did not settle."""
import argparse
import array
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "xvfb"))
import harness  # noqa: E402

NOTE = os.path.join(HERE, "a4-flute.wav")
# The programs run from the top of the source tree, where the tuner finds its
# display font as system/tonalis.ttf.
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
# The note and frequency labels inside the tuner's window, at its design size: the
# display panel's place in the window, then the labels' boxes in the panel (a few
# pixels in from the sides, off the frames drawn around them).
PANEL = (5, 48)
NOTE_LABEL = (106, 9, 77, 16)
FREQUENCY_LABEL = (196, 9, 66, 16)
LOOP_FROM = 0.5     # seconds: where the note's steady part starts
CROSSFADE = 0.05    # seconds: the overlap of one repeat with the next


def long_note(path, seconds):
    """Writes the bundled note as raw samples (the disk driver's input), its steady
    part repeated with short crossfades until the note lasts the given time."""
    with wave.open(NOTE) as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (1, 2, harness.RATE):
            raise SystemExit(f"{NOTE}: 16-bit mono at {harness.RATE} Hz expected")
        note = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        note.byteswap()
    start = int(LOOP_FROM * harness.RATE)
    fade = int(CROSSFADE * harness.RATE)
    steady = note[start:]
    out = array.array("h", note)
    while len(out) < seconds * harness.RATE:
        # The end of what is there fades out while the steady part fades in.
        tail = len(out) - fade
        for i in range(fade):
            out[tail + i] = int(out[tail + i] * (fade - i) / fade + steady[i] * i / fade)
        out.extend(steady[fade:])
    if sys.byteorder != "little":
        out.byteswap()
    with open(path, "wb") as f:
        f.write(out.tobytes())


class Session:
    """A private Xvfb and a private registry with the component registered."""

    def __init__(self, regsvr, sonarix):
        self.root = tempfile.mkdtemp(prefix="showcase-")
        self.xvfb, display = harness.start_xvfb()
        self.env = dict(os.environ, DISPLAY=display, HOME=self.root, XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        MINIWIN_MACHINE_REGISTRY=os.path.join(self.root, "machine.db"), SDL_AUDIODRIVER="disk")
        for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "MINIWIN_VIDEO"):
            self.env.pop(name, None)
        harness.wait_for_display(self.env)
        subprocess.run([regsvr, sonarix], env=self.env, check=True, capture_output=True)

    def close(self):
        harness.stop(self.xvfb)
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, program, title, **sound):
        """Starts a program with the disk driver's files given; returns it and its
        window, or its window None when it did not show one."""
        proc = subprocess.Popen(harness.program(program), env=dict(self.env, **sound), cwd=TOP, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        wid = harness.find_window(self.env, title, timeout=15.0, visible=True)
        return proc, wid

    def shoot(self, wid, path):
        """Saves the window as it is on screen; returns its (width, height)."""
        x, y, w, h = harness.geometry(self.env, wid)
        if not harness.screenshot(self.env, path, (x, y, w, h)):
            raise SystemExit(f"could not save {path}")
        return w, h


def settled(readings):
    """The reading when the last three agree: the same note, frequencies within 2 Hz."""
    if len(readings) < 3:
        return None
    last = readings[-3:]
    notes = {n for n, _ in last}
    hertz = [f for _, f in last]
    if len(notes) != 1 or "" in notes or None in hertz or max(hertz) - min(hertz) > 2:
        return None
    return last[-1]


def read_tuner(png):
    """The note and the frequency (a number, or None) on a picture of the tuner's window."""
    def box(b):
        return (PANEL[0] + b[0], PANEL[1] + b[1], b[2], b[3])
    note = harness.ocr_png(png, box(NOTE_LABEL), "ABCDEFG#b0123456789")
    shown = harness.ocr_png(png, box(FREQUENCY_LABEL), "0123456789Hz")
    digits = shown[:-2] if shown.endswith("Hz") else shown
    return note, int(digits) if digits.isdigit() else None


def tonaro(session, program, out, timeout):
    raw = os.path.join(session.root, "note.raw")
    long_note(raw, timeout + 15.0)
    proc, wid = session.start(program, "Tonaro", SDL_DISKAUDIOFILEIN=raw,
                              SDL_DISKAUDIOFILE=os.path.join(session.root, "out.raw"))
    try:
        if wid is None:
            print("showcase: the tuner did not open its window: " + proc.stderr.read1().decode().strip(),
                  file=sys.stderr)
            return False
        window = harness.geometry(session.env, wid)
        # Pictures of the window until the last three show the same reading; the
        # last of them is the screenshot, so it shows what is printed.
        readings = []
        reading = None
        png = b""
        end = time.time() + timeout
        while reading is None and time.time() < end:
            time.sleep(0.3)
            png = harness.grab(session.env, window)
            readings.append(read_tuner(png))
            reading = settled(readings)
        path = os.path.join(out, "tonaro_screen.png")
        with open(path, "wb") as f:
            f.write(png)
        if reading is None:
            print(f"showcase: the tuner's reading did not settle in {timeout:.0f} s (last: {readings[-3:]}); "
                  f"its window is in {path}", file=sys.stderr)
            return False
        print(f"Tonaro heard a flute's A4 and read {reading[0]} at {reading[1]} Hz.")
        print(f"Screenshot of the reading ({window[2]} x {window[3]}): {path}")
        return True
    finally:
        harness.stop(proc, 10)


def metrova(session, program, out):
    proc, wid = session.start(program, "Metrova", SDL_DISKAUDIOFILE=os.path.join(session.root, "clicks.raw"))
    try:
        if wid is None:
            print("showcase: the metronome did not open its window", file=sys.stderr)
            return False
        # Keys go to the window under the pointer (no window manager runs); the play
        # button has the focus when the dialog opens.
        x, y, w, h = harness.geometry(session.env, wid)
        harness.xdo(session.env, "mousemove", x + w // 2, y + 15)
        time.sleep(0.5)
        harness.xdo(session.env, "key", "space")
        time.sleep(1.5)
        path = os.path.join(out, "metrova_screen.png")
        w, h = session.shoot(wid, path)
        print(f"Screenshot of Metrova playing ({w} x {h}): {path}")
        harness.xdo(session.env, "key", "Escape", check_rc=False)
        return True
    finally:
        harness.stop(proc, 10)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("what", choices=("tonaro", "all"))
    ap.add_argument("--build", default=os.path.join(TOP, "build"), help="the build folder")
    ap.add_argument("--out", required=True, help="where the screenshots go")
    ap.add_argument("--tonaro", help="the tuner program (default: in the build folder)")
    ap.add_argument("--metrova", help="the metronome program (default: in the build folder)")
    ap.add_argument("--regsvr", help="the registrar (default: in the build folder)")
    ap.add_argument("--sonarix", help="the component's library (default: in the build folder)")
    ap.add_argument("--timeout", type=float, default=20.0, help="seconds to wait for a settled reading")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    tonaro_exe = args.tonaro or os.path.join(build, "mini/tonaro/tonaro")
    metrova_exe = args.metrova or os.path.join(build, "mini/metrova/metrova")
    regsvr = args.regsvr or os.path.join(build, "tools/regsvr/regsvr")
    sonarix = args.sonarix or os.path.join(build, "sonarix/libsonarix.so")
    os.makedirs(args.out, exist_ok=True)
    out = os.path.abspath(args.out)

    session = Session(regsvr, sonarix)
    try:
        ok = tonaro(session, tonaro_exe, out, args.timeout)
        if args.what == "all":
            ok = metrova(session, metrova_exe, out) and ok
    finally:
        session.close()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
