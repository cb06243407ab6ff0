#!/usr/bin/python3
"""Runs the tuner on a private Xvfb with SDL's disk driver as its microphone.

    tonaro_xvfb_test.py readings|position|help|font TONARO REGSVR SONARIX

readings: plays it rendered notes and reads the note, the frequency (by OCR) and the
lit lamp off the screen; double-clicks the background to maximise and restore, and
closes it with its close button.
position: moves it, closes it and checks that it opens again where it was left.
help: F1 as an ordinary user (in a user namespace of the test's own) with stand-in
viewers on PATH: xdg-open that works, is missing, or fails, and none that works.
font: the tuner started from / draws exactly what it draws started beside its font."""
import os
import shutil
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

    proc, wid = start(env)
    time.sleep(0.5)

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


# An ordinary user for the help checks: root never starts a browser, and the tests
# run as root. A uid that names nobody on the machine, mapped onto ours in a user
# namespace, so the program owns its files and sees itself as that user.
USER = 54321


def as_user(argv):
    return [shutil.which("unshare") or "/usr/bin/unshare", "--user", f"--map-user={USER}", f"--map-group={USER}", "--", *argv]


def press_f1(env, path, stand_ins):
    """Starts the tuner as the ordinary user with only `stand_ins` (name -> shell
    body) on PATH, presses F1; returns what the stand-ins noted, what the program
    said on stderr and whether a second window (a message box) came up."""
    bin_dir = os.path.join(path, "bin")
    subprocess.run(["rm", "-rf", bin_dir])
    os.makedirs(bin_dir)
    asked = os.path.join(path, "asked")
    if os.path.exists(asked):
        os.remove(asked)
    for name, body in stand_ins.items():
        with open(os.path.join(bin_dir, name), "w") as f:
            f.write(f'#!/bin/sh\necho "${{0##*/}} $1" >> "{asked}"\n{body}\n')
        os.chmod(os.path.join(bin_dir, name), 0o755)
    err_path = os.path.join(path, "stderr")
    with open(err_path, "w") as err:
        proc = subprocess.Popen(as_user([TONARO]), env=dict(env, PATH=bin_dir, TMPDIR=os.path.join(path, "tmp")),
                                stdout=subprocess.DEVNULL, stderr=err)
        wid = find_window(env, "Tonaro", timeout=10.0)
        time.sleep(0.5)
        xdo(env, "windowactivate", "--sync", wid, check_rc=False)
        xdo(env, "key", "F1")
        boxed = False
        for _ in range(60):
            if len(xdo(env, "search", "--onlyvisible", "--name", "onaro", check_rc=False).stdout.split()) >= 2:
                boxed = True
                break
            if os.path.exists(asked) and not stand_ins.get("xdg-open", "").startswith("exit"):
                break
            time.sleep(0.1)
        time.sleep(0.3)
        proc.terminate()
        proc.wait(10)
    said = open(err_path).read()
    return (open(asked).read() if os.path.exists(asked) else ""), said, boxed


def help_checks(env, home):
    if subprocess.run(as_user(["true"]), capture_output=True).returncode != 0:
        print("skip: no user namespace can be made here for an ordinary user", flush=True)
        return
    path = os.path.join(home, "user")
    os.makedirs(os.path.join(path, "tmp"), mode=0o700)
    record = "exit 0"
    cases = [
        ("xdg-open works", {"xdg-open": record, "x-www-browser": record}, "xdg-open file://"),
        ("xdg-open missing", {"x-www-browser": record}, "x-www-browser file://"),
        ("xdg-open fails", {"xdg-open": "exit 3", "x-www-browser": record}, "x-www-browser file://"),
    ]
    for what, stand_ins, expected in cases:
        asked, said, boxed = press_f1(env, path, stand_ins)
        last = asked.strip().splitlines()[-1] if asked.strip() else ""
        check(last.startswith(expected) and last.endswith("/tonaro.html"),
              f"{what}: F1 opens the tuner's help page with {expected.split()[0]} ({asked.strip()!r})")
        check(not boxed, f"{what}: no message box")
    asked, said, boxed = press_f1(env, path, {"xdg-open": "exit 3"})
    check(boxed, "nothing works: a message box says so")
    page = said.split("open ")[-1].split(" by hand")[0].strip() if "by hand" in said else ""
    check(page.endswith("/tonaro.html") and os.path.isfile(page) and "Tonaro" in open(page).read(),
          f"nothing works: the file named to open by hand is the tuner's page ({said.strip()!r})")


def raw_window(env, wid):
    x, y, w, h = geometry(env, wid)
    return subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8",
                           "rgb:-"], env=env, capture_output=True).stdout


def font_checks(env, home):
    """The marks beside the lamps are drawn in the tuner's own font whatever the
    working directory: the same pixels started from / as started beside the font."""
    pictures = {}
    for where in (os.path.dirname(os.path.dirname(os.path.dirname(TONARO))), "/"):
        proc = subprocess.Popen(program(TONARO), env=env, cwd=where, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wid = find_window(env, "Tonaro", timeout=10.0)
        time.sleep(1.0)
        pictures[where] = raw_window(env, wid) if wid else b""
        proc.terminate()
        proc.wait(10)
    beside, root = pictures.values()
    check(len(beside) > 0 and beside == root, "the tuner started from / draws its marks as started beside its font")


def main():
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp(prefix="tonaro-e2e-")
    try:
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   SDL_AUDIODRIVER="disk")
        subprocess.run([REGSVR, SONARIX], env=env, check=True, capture_output=True)
        if MODE == "readings":
            readings(env, home)
        elif MODE == "help":
            help_checks(env, home)
        elif MODE == "font":
            font_checks(env, home)
        else:
            position(env)
    finally:
        xvfb.terminate()
        subprocess.run(["rm", "-rf", home])
    sys.exit(finish(sys.stdout))


main()
