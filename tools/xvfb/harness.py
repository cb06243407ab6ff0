"""Shared pieces for driving our programs on a private Xvfb: starting the server,
talking to windows through xdotool, reading pixels and screenshots, OCR of a
screen area, raw samples for SDL's disk audio driver, and the ok/FAIL checklist
the end-to-end scripts print.

Scripts import it by adding this folder to sys.path relative to their own file:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tools/xvfb"))
    import harness
"""
import math
import os
import queue
import struct
import subprocess
import sys
import threading
import time

SCREEN = (1024, 768)
RATE = 44100

# --- the checklist ---------------------------------------------------------------

failures = []


def check(cond, what):
    """Prints one checklist line and remembers a failure; returns cond."""
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)
    return cond


def finish(stream=None):
    """The exit code for the checks so far, after a summary line when any failed."""
    if failures:
        print(f"{len(failures)} check(s) failed", file=stream or sys.stderr)
        return 1
    return 0


# --- starting our programs -------------------------------------------------------


def program(path, *args):
    """The command line that starts one of our programs (tonaro, metrova, a probe
    built on their application object). They refuse to start as root without
    --allow-root, and we and CI run everything as root, so it is added then."""
    return [path, *args, *(["--allow-root"] if os.geteuid() == 0 else [])]


# --- the X server ----------------------------------------------------------------


def start_xvfb(size=SCREEN):
    """A private Xvfb on a display number it picks itself (runs side by side with
    others); returns the process and the display name once the server is up."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{size[0]}x{size[1]}x24", "-noreset",
                             "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        xvfb.kill()
        raise SystemExit("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def stop(proc, timeout=5):
    """Ends a process we started: politely first, then by force."""
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def wait_for_display(env, timeout=5.0):
    """Waits until the server in env's DISPLAY answers."""
    end = time.time() + timeout
    while time.time() < end:
        if subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0:
            return True
        time.sleep(0.05)
    return False


# --- windows through xdotool -------------------------------------------------------


def xdo(env, *args, check_rc=True):
    """Runs xdotool; raises when it fails unless check_rc is False."""
    return subprocess.run(["xdotool", *map(str, args)], env=env, check=check_rc, capture_output=True, text=True)


def find_window(env, name, timeout=10.0, visible=False):
    """The id of the first window whose title matches name, waiting up to timeout."""
    end = time.time() + timeout
    while True:
        args = ["search", "--onlyvisible", "--name", name] if visible else ["search", "--name", name]
        ids = xdo(env, *args, check_rc=False).stdout.split()
        if ids:
            return ids[0]
        if time.time() >= end:
            return None
        time.sleep(0.1)


def geometry(env, wid):
    """A window's (x, y, width, height) on the screen; (-1, -1, 0, 0) when it is gone."""
    out = xdo(env, "getwindowgeometry", "--shell", wid, check_rc=False).stdout
    g = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(g.get("X", -1)), int(g.get("Y", -1)), int(g.get("WIDTH", 0)), int(g.get("HEIGHT", 0))


def window_property(env, wid, name):
    """A property of a window as X holds it, in xprop's words."""
    if not wid:
        return "(no window)"
    return subprocess.run(["xprop", "-id", wid, name], env=env, capture_output=True, text=True).stdout.strip()


# --- what the screen shows ------------------------------------------------------------


def pixel(env, x, y):
    """One screen pixel as "RRGGBB", or None when it cannot be read."""
    out = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"], env=env,
                         capture_output=True, text=True).stdout
    # "0,0: (51,153,102)  #339966  srgb(51,153,102)"
    for token in out.split():
        if token.startswith("#") and len(token) == 7:
            return token[1:].upper()
    return None


def rgb(hex_colour):
    """"RRGGBB" as an (r, g, b) tuple; black for None."""
    if not hex_colour:
        return (0, 0, 0)
    return tuple(int(hex_colour[i:i + 2], 16) for i in (0, 2, 4))


def screen(env, width=SCREEN[0]):
    """The whole screen as rows of "RRGGBB" strings."""
    out = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=env, capture_output=True).stdout
    return [[out[(y * width + x) * 3:(y * width + x) * 3 + 3].hex().upper() for x in range(width)]
            for y in range(len(out) // (3 * width))]


def screenshot(env, path, box=None):
    """Saves the screen, or the box (x, y, width, height) of it, to path (its
    extension picks the format). Returns True when the file was written."""
    crop = ["-crop", f"{box[2]}x{box[3]}+{box[0]}+{box[1]}", "+repage"] if box else []
    r = subprocess.run(["import", "-window", "root", *crop, path], env=env, capture_output=True)
    return r.returncode == 0 and os.path.exists(path) and os.path.getsize(path) > 0


def grab(env, box):
    """The box (x, y, width, height) of the screen as PNG bytes."""
    x, y, w, h = box
    return subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", "png:-"], env=env,
                          capture_output=True).stdout


def ocr_png(png, box, alphabet):
    """The text in the box (x, y, width, height) of a PNG picture by OCR, the
    picture enlarged and made black on white first; one line."""
    x, y, w, h = box
    clean = subprocess.run(["convert", "png:-", "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-resize", "400%",
                            "-colorspace", "Gray", "-threshold", "60%", "-bordercolor", "white", "-border", "20",
                            "png:-"], input=png, capture_output=True).stdout
    out = subprocess.run(["tesseract", "stdin", "stdout", "--psm", "7", "-c", "tessedit_char_whitelist=" + alphabet],
                         input=clean, capture_output=True).stdout
    return out.decode().strip()


def ocr(env, box, alphabet):
    """The text in the box (x, y, width, height) of the screen by OCR."""
    return ocr_png(grab(env, box), (0, 0, box[2], box[3]), alphabet)


# --- sound for SDL's disk driver --------------------------------------------------------


def render_tone(path, hertz, seconds=30.0, harmonics=(1.0,), rate=RATE, level=12000):
    """A tone as raw 16-bit mono samples, with overtones of the given strengths;
    the form SDL's disk driver reads as a microphone."""
    frames = []
    for n in range(int(seconds * rate)):
        v = sum(a * math.sin(2 * math.pi * hertz * (k + 1) * n / rate) for k, a in enumerate(harmonics))
        frames.append(int(level * v / sum(harmonics)))
    with open(path, "wb") as f:
        f.write(struct.pack("<%dh" % len(frames), *frames))


# --- a program that reports on stdout ---------------------------------------------------


class LineProcess:
    """A started program whose stdout lines are collected on a thread, so a script
    can wait for a line with a timeout; optionally fed lines on stdin."""

    def __init__(self, argv, env, stdin=False):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE if stdin else None, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.strip())

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, prefix, timeout=5.0):
        """Collects lines until one starts with prefix; returns all collected."""
        got = []
        end = time.time() + timeout
        while time.time() < end:
            try:
                line = self.lines.get(timeout=max(0.01, end - time.time()))
            except queue.Empty:
                break
            got.append(line)
            if line.startswith(prefix):
                return got
        return got

    def drain(self, seconds=0.3):
        """Every line that arrives within the given time."""
        got = []
        end = time.time() + seconds
        while time.time() < end:
            try:
                got.append(self.lines.get(timeout=0.05))
            except queue.Empty:
                pass
        return got
