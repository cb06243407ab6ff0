#!/usr/bin/python3
"""Runs the tuner on a private Xvfb with SDL's disk driver as its microphone.

    tonaro_xvfb_test.py readings|position TONARO REGSVR SONARIX

readings: plays it rendered notes and reads the note, the frequency (by OCR) and the
lit lamp off the screen; double-clicks the background to maximise and restore, and
closes it with its close button.
position: moves it, closes it and checks that it opens again where it was left."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tools/xvfb"))
from harness import program, check, finish, find_window, geometry, ocr, pixel, render_tone, rgb, start_xvfb, xdo  # noqa: E402

MODE, TONARO, REGSVR, SONARIX = sys.argv[1:5]

# Points in the lower part of the lamps (below the highlight) and the note and
# frequency labels, in the panel at its design size; the panel's place.
PANEL = (5, 48)
LAMPS = {"Flat1": (107, 84), "Center": (144, 84), "Sharp1": (181, 84), "Sharp2": (205, 84)}
NOTE_LABEL = (103, 9, 186, 25)
FREQUENCY_LABEL = (193, 9, 265, 25)


def lamp_lit(env, origin, name):
    """A lit side lamp is bright red, a lit centre bright green."""
    x, y = LAMPS[name]
    r, g, b = rgb(pixel(env, origin[0] + PANEL[0] + x, origin[1] + PANEL[1] + y))
    return g > 200 and r < 100 if name == "Center" else r > 200 and g < 100


def read_label(env, origin, box, alphabet):
    """The text of a label by OCR, its picture enlarged and made black on white."""
    # A few pixels in from the sides, off the edges of the boxes in the background.
    left, top, right, bottom = box[0] + 3, box[1], box[2] - 3, box[3]
    return ocr(env, (origin[0] + PANEL[0] + left, origin[1] + PANEL[1] + top, right - left, bottom - top), alphabet)


def start(env):
    proc = subprocess.Popen(program(TONARO), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return proc, find_window(env, "Tonaro", timeout=10.0)


def readings(env, home):
    notes = [
        ("a 440 Hz tone", 440.0, (1.0,), "A4", "440Hz", "Center"),
        ("a low guitar E", 82.407, (1.0, 0.8, 0.5, 0.3), "E2", "82Hz", "Center"),
        ("a flute A5 ten cents sharp", 880.0 * 2 ** (10 / 1200), (1.0, 0.3), "A5", "885Hz", "Sharp2"),
    ]
    for what, hertz, harmonics, note, frequency, lamp in notes:
        raw = os.path.join(home, "in.raw")
        render_tone(raw, hertz, 20.0, harmonics)
        proc, wid = start(dict(env, SDL_DISKAUDIOFILEIN=raw, SDL_DISKAUDIOFILE=os.path.join(home, "out.raw")))
        check(wid is not None, f"{what}: the tuner opened its window")
        if wid is None:
            proc.kill()
            continue
        time.sleep(1.5)
        origin = geometry(env, wid)[:2]
        check(lamp_lit(env, origin, lamp), f"{what}: {lamp} is lit")
        shown = read_label(env, origin, NOTE_LABEL, "ABCDEFG0123456789")
        check(shown == note, f"{what}: the note reads {shown!r}, {note!r} expected")
        shown = read_label(env, origin, FREQUENCY_LABEL, "0123456789Hz")
        check(shown == frequency, f"{what}: the frequency reads {shown!r}, {frequency!r} expected")
        proc.terminate()
        proc.wait(10)

    # F1 opens the tuner's page of the help file in the desktop's viewer, which is
    # a stand-in here that notes what it was asked to open.
    viewer = os.path.join(home, "bin")
    os.makedirs(viewer, exist_ok=True)
    opened = os.path.join(home, "opened")
    with open(os.path.join(viewer, "xdg-open"), "w") as f:
        f.write(f'#!/bin/sh\necho "$1" >> "{opened}"\n')
    os.chmod(os.path.join(viewer, "xdg-open"), 0o755)
    proc, wid = start(dict(env, PATH=viewer + os.pathsep + env["PATH"]))
    time.sleep(0.5)
    xdo(env, "windowactivate", "--sync", wid, check_rc=False)
    xdo(env, "key", "F1")
    for _ in range(30):
        if os.path.exists(opened):
            break
        time.sleep(0.1)
    asked = open(opened).read().strip() if os.path.exists(opened) else ""
    check(asked.endswith("/tonaro.html"), f"F1 opens the tuner's help page ({asked!r})")

    # Maximise and restore by double-clicks; close with the close button.
    x, y, w, h = geometry(env, wid)
    xdo(env, "mousemove", x + 150, y + 30)
    xdo(env, "click", "--repeat", 2, "--delay", 80, 1)
    time.sleep(0.5)
    _, _, mw, mh = geometry(env, wid)
    check(mw >= 1000 and mh >= 700, f"a background double-click maximises ({mw} x {mh})")
    xdo(env, "mousemove", 512, 400)
    xdo(env, "click", "--repeat", 2, "--delay", 80, 1)
    time.sleep(0.5)
    x, y, rw, rh = geometry(env, wid)
    check((rw, rh) == (w, h), f"a double-click on the panel restores ({rw} x {rh})")
    xdo(env, "mousemove", x + w - 17 + 6, y + 4 + 6)
    xdo(env, "click", 1)
    try:
        proc.wait(10)
        check(True, "the close button ends the process")
    except subprocess.TimeoutExpired:
        check(False, "the close button ends the process")
        proc.kill()


def position(env):
    # Drag it elsewhere, close it, and start it again.
    proc, wid = start(env)
    time.sleep(0.5)
    x, y, w, h = geometry(env, wid)
    xdo(env, "mousemove", x + 150, y + 30)
    xdo(env, "mousedown", 1)
    for step in range(1, 11):
        xdo(env, "mousemove", x + 150 + step * 10, y + 30 + step * 5)
        time.sleep(0.05)
    xdo(env, "mouseup", 1)
    time.sleep(0.3)
    moved = geometry(env, wid)[:2]
    check(moved == (x + 100, y + 50), f"a drag moves it from {(x, y)} to {moved}")
    xdo(env, "mousemove", moved[0] + w - 17 + 6, moved[1] + 4 + 6)
    xdo(env, "click", 1)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
    proc, wid = start(env)
    time.sleep(0.5)
    check(wid is not None and geometry(env, wid)[:2] == moved, f"it opens again where it was left {moved}")
    proc.terminate()
    proc.wait(10)


def main():
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp(prefix="tonaro-e2e-")
    try:
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   SDL_AUDIODRIVER="disk")
        subprocess.run([REGSVR, SONARIX], env=env, check=True, capture_output=True)
        if MODE == "readings":
            readings(env, home)
        else:
            position(env)
    finally:
        xvfb.terminate()
        subprocess.run(["rm", "-rf", home])
    sys.exit(finish(sys.stdout))


main()
