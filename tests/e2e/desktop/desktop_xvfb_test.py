#!/usr/bin/python3
"""The programs as a desktop user meets them, on a private Xvfb, bare or with
openbox (--wm), driven with xdotool:

- the clipboard: a tempo copied in Metrova's tempo box is on the desktop's
  clipboard (read with xclip), and text another program put there (xclip) is
  pasted into the box;
- focus: after the message box for a wrong tempo closes, the keyboard is the
  dialog's again (the X server's input focus, and typing lands in the box);
- message boxes: the whole text of the box is on screen, inside the box;
- the screen saver: the X server's own saver (a one-second timeout) stays off
  while the tuner shows its large view and comes on once the view is left, and
  after the program ends; the desktop's saver service on a private session bus
  (a stand-in for org.freedesktop.ScreenSaver) is asked to hold off in the large
  view and released on each of those paths;
- the tuner's display panel: a press on it drags the window, exactly with the
  pointer from the first step, also on a fresh window under CPU load;
- the caption buttons: pinning the maximised tuner leaves both buttons painted.

    desktop_xvfb_test.py TONARO METROVA REGSVR SONARIX [--wm]"""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../../tools/xvfb"))
sys.path.insert(0, os.path.join(HERE, "../metrova"))
import harness  # noqa: E402
import layout  # noqa: E402
from harness import check, finish, geometry, pixel, program, start_xvfb, xdo  # noqa: E402

TONARO, METROVA, REGSVR, SONARIX = sys.argv[1:5]
WITH_WM = "--wm" in sys.argv[5:]
WHERE = "openbox" if WITH_WM else "no window manager"

# The tuner's panel in its dialog, and a point on it (the label row, off the lamps).
PANEL = (5, 48)
ON_PANEL = (PANEL[0] + 60, PANEL[1] + 20)
# The caption buttons' field colours: normal, hot, pressed, inactive.
PIN_LOOKS = {"006699", "6666FF", "0059B3", "A6CAF0"}
CLOSE_LOOKS = {"CC3300", "FF3333", "993300", "FF7C80"}


# --- the X server's screen saver ------------------------------------------------------


class _SaverInfo(ctypes.Structure):
    _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong), ("eventMask", ctypes.c_ulong)]


class ScreenSaver:
    """The screen-saver state as the X server has it (MIT-SCREEN-SAVER)."""
    ON = 1

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xss = ctypes.CDLL("libXss.so.1")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_SaverInfo)]
        self.display = self.x11.XOpenDisplay(display.encode())

    def state(self):
        info = _SaverInfo()
        self.xss.XScreenSaverQueryInfo(self.display, self.x11.XDefaultRootWindow(self.display), ctypes.byref(info))
        return info.state

    def comes_on(self, within):
        end = time.time() + within
        while time.time() < end:
            if self.state() == self.ON:
                return True
            time.sleep(0.1)
        return False

    def close(self):
        self.x11.XCloseDisplay(self.display)


# --- the desktop's screen-saver service on a private session bus ------------------------


class SessionSaver:
    """A private dbus-daemon with the stand-in service, and what it was asked."""

    def __init__(self, work):
        self.log = os.path.join(work, "screensaver.log")
        self.procs = []
        self.address = None
        try:
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                                    "--address=unix:path=" + os.path.join(work, "session_bus")],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        except OSError as e:
            self.why = f"no dbus-daemon ({e})"
            return
        self.procs.append(bus)
        address = bus.stdout.readline().strip()
        if not address:
            self.why = "dbus-daemon did not start"
            return
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
        self.procs.append(subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_screensaver.py"), self.log],
                                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if wait_until(lambda: "ready" in self.events_text(), 10.0):
            self.address = address
        else:
            self.why = "the stand-in screen-saver service did not start (python3-dbus, python3-gi)"

    def events_text(self):
        try:
            with open(self.log) as f:
                return f.read()
        except OSError:
            return ""

    def held(self):
        """Inhibit cookies not yet given back by UnInhibit nor by the client leaving."""
        held = {}
        for words in (line.split() for line in self.events_text().splitlines()):
            if words[0] == "inhibit":
                held[words[1]] = words[2]
            elif words[0] == "uninhibit" and held.get(words[1]) == words[2]:
                del held[words[1]]
            elif words[0] == "gone":
                held = {c: who for c, who in held.items() if who != words[1]}
        return held

    def close(self):
        for p in reversed(self.procs):
            harness.stop(p)


# --- the clipboard through xclip -------------------------------------------------------


def clipboard(env):
    r = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env, capture_output=True, text=True, timeout=10)
    return r.stdout if r.returncode == 0 else None


def set_clipboard(env, text):
    # xclip stays in the background serving the selection until another client
    # takes it or the server ends.
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], env=env, input=text, text=True, timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# --- the programs ----------------------------------------------------------------------


def start(env, exe, title):
    proc = subprocess.Popen(program(exe), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wid = harness.find_window(env, title, timeout=15.0, visible=True)
    # A window manager places a new window and the program puts it back: wait
    # until it stays put.
    last, still = None, 0
    for _ in range(50):
        if wid is None:
            break
        now = geometry(env, wid)
        still = still + 1 if now == last else 0
        if still >= 3:
            break
        last = now
        time.sleep(0.1)
    return proc, wid


def end(proc):
    harness.stop(proc)


def key(env, *names):
    xdo(env, "key", "--delay", "40", *names)


def focused(env):
    return xdo(env, "getwindowfocus", check_rc=False).stdout.strip()


def activate(env, wid):
    """With a window manager the keyboard follows activation, without one the
    pointer (the window under it gets the keys). A loaded window manager may take
    a while to hand the focus over: keys sent before then go to another window, so
    this waits until the X focus is on the window (up to 10 s, asking again)."""
    if not WITH_WM:
        return
    for _ in range(5):
        xdo(env, "windowactivate", "--sync", wid, check_rc=False)
        if wait_until(lambda: focused(env) == str(wid), timeout=2.0):
            return


def wait_until(what, timeout=3.0):
    end_at = time.time() + timeout
    while time.time() < end_at:
        got = what()
        if got:
            return got
        time.sleep(0.1)
    return what()


def new_window(env, before, timeout=3.0):
    def found():
        ids = set(xdo(env, "search", "--onlyvisible", "--name", ".", check_rc=False).stdout.split()) - before
        return sorted(ids)[0] if ids else None
    return wait_until(found, timeout)


def visible_windows(env):
    return set(xdo(env, "search", "--onlyvisible", "--name", ".", check_rc=False).stdout.split())


def metrova_scenes(env, work):
    proc, wid = start(env, METROVA, "Metrova")
    if not check(wid is not None, f"{WHERE}: Metrova opens"):
        end(proc)
        return
    time.sleep(0.5)
    ox, oy = geometry(env, wid)[:2]
    tx, ty = layout.pixels(layout.TEMPO)[0] + 15, layout.centre(layout.TEMPO)[1]
    # The click that puts the caret in the tempo box comes after the window has
    # the focus, so that it cannot be lost to a window manager still placing it.
    activate(env, wid)
    xdo(env, "mousemove", ox + tx, oy + ty, "click", 1)
    time.sleep(0.3)

    # Out: a tempo typed and copied in the box is on the desktop's clipboard.
    set_clipboard(env, "before")
    got = type_and_copy(env, "93")
    check(got == "93", f"{WHERE}: a tempo copied with Ctrl+C is on the desktop clipboard ({clipboard(env)!r})")
    # In: text another program copied is pasted by Ctrl+V (and by Shift+Insert);
    # copying it back out shows what the box holds now.
    for paste in ("ctrl+v", "shift+Insert"):
        text = "187" if paste == "ctrl+v" else "64"
        set_clipboard(env, text)
        key(env, "ctrl+a", paste)
        time.sleep(0.2)
        set_clipboard(env, "other")
        key(env, "ctrl+a", "ctrl+c")
        got = wait_until(lambda: clipboard(env) == text and text)
        check(got == text, f"{WHERE}: {paste} pastes {text!r} copied by another program ({clipboard(env)!r} in the box)")
    # Cut: the box's text leaves it for the clipboard.
    key(env, "ctrl+a", "ctrl+x")
    got = wait_until(lambda: clipboard(env) == "64" and "64")
    check(got == "64", f"{WHERE}: Ctrl+X puts the text on the desktop clipboard ({clipboard(env)!r})")

    # A wrong tempo: the message box, its text whole and inside it, and the
    # keyboard back in the box once it is closed.
    xdo(env, "type", "--delay", "40", "abc")
    before = visible_windows(env)
    key(env, "Return")
    box = new_window(env, before)
    if check(box is not None, f"{WHERE}: a wrong tempo opens a message box"):
        time.sleep(0.5)
        bx, by, bw, bh = geometry(env, box)
        text = "Please enter a positive integer."
        read = box_text(env, box, text)
        check(read == text, f"{WHERE}: the box shows its whole text ({read!r}, {bw} x {bh})")
        activate(env, box)
        key(env, "Return")
        gone = wait_until(lambda: box not in visible_windows(env))
        check(gone, f"{WHERE}: Return closes the message box")
        time.sleep(0.5)
        now = focused(env)
        check(now == wid, f"{WHERE}: the X keyboard focus is the dialog's again after the box ({now} vs {wid})")
        # Typing lands in the tempo box.
        set_clipboard(env, "other")
        got = type_and_copy(env, "77")
        check(got == "77", f"{WHERE}: keys typed after the box reach the tempo box ({clipboard(env)!r})")
    end(proc)


def type_and_copy(env, text):
    """Types text over what the focused box holds and copies it out: the text once
    the desktop's clipboard holds it, else a false value."""
    key(env, "ctrl+a")
    xdo(env, "type", "--delay", "40", text)
    key(env, "ctrl+a", "ctrl+c")
    return wait_until(lambda: clipboard(env) == text and text)


def box_text(env, box, alphabet):
    """The text of a message box by OCR: the band between its caption and its
    buttons."""
    bx, by, bw, bh = geometry(env, box)
    png = harness.grab(env, (bx + 2, by + 24, bw - 4, bh - 24 - 40))
    clean = subprocess.run(["convert", "png:-", "-resize", "400%", "-colorspace", "Gray", "-threshold", "60%",
                            "-bordercolor", "white", "-border", "20", "png:-"], input=png, capture_output=True).stdout
    out = subprocess.run(["tesseract", "stdin", "stdout", "--psm", "6", "-c",
                          "tessedit_char_whitelist=" + "".join(sorted(set(alphabet)))], input=clean,
                         capture_output=True).stdout
    return " ".join(out.decode().split())


def metrova_silent(env, work):
    """Without its component Metrova says so in a message box at start: a long
    line, which the box shows whole."""
    alone = dict(env, XDG_CONFIG_HOME=os.path.join(work, "empty-config"),
                 MINIWIN_MACHINE_REGISTRY=os.path.join(work, "no-machine.db"))
    before = visible_windows(env)
    proc = subprocess.Popen(program(METROVA), env=alone, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    text = "Metrova cannot make a sound: its sound component (sonarix.Metronome.1) is not installed."
    box = None
    end_at = time.time() + 15
    while time.time() < end_at and box is None:
        for wid in visible_windows(env) - before:
            if "Metrova" not in harness.window_property(env, wid, "WM_NAME"):
                box = wid
        time.sleep(0.2)
    if check(box is not None, f"{WHERE}: without its component Metrova opens a message box"):
        time.sleep(0.5)
        read = box_text(env, box, text)
        # OCR may merge or split lines: compare the words.
        check(read.split() == text.split(), f"{WHERE}: the component's message box shows its whole text ({read!r}, "
              f"{geometry(env, box)[2:]})")
    end(proc)


def tonaro_drag(env, hog):
    """Fresh windows, first drag by the panel: exactly with the pointer."""
    starts = 4 if hog else 2
    for n in range(starts):
        proc, wid = start(env, TONARO, "Tonaro")
        if not check(wid is not None, f"{WHERE}: the tuner opens"):
            end(proc)
            return
        x, y = geometry(env, wid)[:2]
        px, py = x + ON_PANEL[0], y + ON_PANEL[1]
        xdo(env, "mousemove", px, py)
        xdo(env, "mousedown", 1)
        path = []
        for step in range(1, 9):
            xdo(env, "mousemove", px - 7 * step, py + 4 * step)
            time.sleep(0.06)
            path.append(geometry(env, wid)[:2])
        xdo(env, "mouseup", 1)
        time.sleep(0.3)
        final = geometry(env, wid)[:2]
        expected = (x - 56, y + 32)
        # Every position on the way lies on the pointer's path: never ahead of it,
        # never off it.
        on_path = all(0 <= x - px_ <= 56 and (x - px_) * 4 == (py_ - y) * 7 for px_, py_ in path)
        check(final == expected and on_path,
              f"{WHERE}{', loaded' if hog else ''}: start {n + 1}, a drag by the display panel moves the window "
              f"with the pointer ({(x, y)} -> {final}, {expected} expected; on the way {path})")
        if n == 0:
            # A double-click on the panel still reaches the dialog: from the large
            # view it restores.
            xdo(env, "mousemove", final[0] + 150, final[1] + 30)
            xdo(env, "click", "--repeat", 2, "--delay", 80, 1)
            big = wait_until(lambda: geometry(env, wid)[2] >= 1000 and geometry(env, wid))
            xdo(env, "mousemove", 512, 420)
            xdo(env, "click", "--repeat", 2, "--delay", 80, 1)
            small = wait_until(lambda: geometry(env, wid)[2] < 1000 and geometry(env, wid))
            check(bool(big) and bool(small), f"{WHERE}: a double-click on the panel restores the large view")
        end(proc)


def tonaro_saver(env, saver, bus):
    def bus_holds(expected):
        if not bus.address:
            return True
        return bool(wait_until(lambda: bool(bus.held()) == expected, 3.0))

    proc, wid = start(env, TONARO, "Tonaro")
    if not check(wid is not None, f"{WHERE}: the tuner opens"):
        end(proc)
        return
    time.sleep(0.5)
    x, y, _, h = geometry(env, wid)
    corner_before = pixel(env, x + 3, y + h - 3)

    def maximise():
        x, y = geometry(env, wid)[:2]
        xdo(env, "mousemove", x + 150, y + 30)
        xdo(env, "click", "--repeat", 2, "--delay", 80, 1)
        return bool(wait_until(lambda: geometry(env, wid)[2] >= 1000))

    check(maximise(), f"{WHERE}: a double-click opens the large view")
    # The program holds the saver off within one offer of its own (5 s).
    time.sleep(6.0)
    xdo(env, "mousemove", 500, 400)
    check(not saver.comes_on(3.0), f"{WHERE}: the X screen saver stays off in the large view")
    check(bus_holds(True), f"{WHERE}: the session bus's screen-saver service is asked to hold off ({bus.held()})")
    # A double-click on the panel leaves the large view and lets the saver run.
    xdo(env, "mousemove", 512, 420)
    xdo(env, "click", "--repeat", 2, "--delay", 80, 1)
    check(bool(wait_until(lambda: geometry(env, wid)[2] < 1000)), f"{WHERE}: a double-click leaves the large view")
    xdo(env, "mousemove", 500, 401)
    check(saver.comes_on(3.0), f"{WHERE}: the X screen saver comes on within 3 s of leaving the large view")
    check(bus_holds(False), f"{WHERE}: leaving the large view gives the service's hold back ({bus.held()})")

    # Caption buttons: pin the maximised dialog and look at both buttons. The
    # pointer leaves the window by its own edge, never crossing its background
    # (which would repaint the buttons on the way).
    maximise()
    gx, gy, w, _ = geometry(env, wid)
    xdo(env, "mousemove", gx + w - 24, gy + 10, "click", 1)
    time.sleep(0.8)
    xdo(env, "mousemove", 1020, 5)
    time.sleep(0.8)
    gx, gy, w, h = geometry(env, wid)
    pin, close = pixel(env, gx + w - 29 + 2, gy + 5), pixel(env, gx + w - 16 + 2, gy + 5)
    check(pin in PIN_LOOKS and close in CLOSE_LOOKS,
          f"{WHERE}: after pinning in the large view both caption buttons are painted ({pin}, {close})")
    # The stay-on-top button shows the dialog restored, and with it the small
    # view: its own background, the saver free again.
    check((w, h) == (299, 154), f"{WHERE}: pinning in the large view shows the dialog restored ({w} x {h})")
    corner = pixel(env, gx + 3, gy + h - 3)
    check(corner == corner_before,
          f"{WHERE}: the restored dialog shows its own background again, not the large view's ({corner})")
    above = window_state(env, wid)
    check(not WITH_WM or "ABOVE" in above, f"{WHERE}: the pinned window stays on top ({above})")
    check(saver.comes_on(3.0), f"{WHERE}: the X screen saver comes on after the pin restored the dialog")
    check(bus_holds(False), f"{WHERE}: the pin's restore gives the service's hold back ({bus.held()})")

    # Ending the program from the large view releases the saver too.
    xdo(env, "mousemove", 500, 402)
    maximise()
    time.sleep(6.0)
    xdo(env, "mousemove", 500, 403)
    check(not saver.comes_on(2.0), f"{WHERE}: held off again in the large view")
    check(bus_holds(True), f"{WHERE}: the service is asked again in the large view ({bus.held()})")
    key(env, "Escape")
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        pass
    check(proc.poll() is not None, f"{WHERE}: Escape ends the tuner from the large view")
    end(proc)
    xdo(env, "mousemove", 500, 404)
    check(saver.comes_on(3.0), f"{WHERE}: the X screen saver comes on after the tuner has ended")
    check(bus_holds(False), f"{WHERE}: the tuner's end gives the service's hold back ({bus.held()})")


def window_state(env, wid):
    return harness.window_property(env, wid, "_NET_WM_STATE")


def main():
    work = tempfile.mkdtemp(prefix="desktop-e2e.")
    xvfb, display = start_xvfb()
    wm = None
    bus = None
    hogs = []
    try:
        env = dict(os.environ, DISPLAY=display, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
                   MINIWIN_MACHINE_REGISTRY=os.path.join(work, "machine.db"), SDL_AUDIODRIVER="dummy")
        env.pop("MINIWIN_VIDEO", None)
        # The programs never reach the session bus of whoever runs the test (named
        # in the environment or found in XDG_RUNTIME_DIR): only the private one, or
        # an address where no bus is.
        bus = SessionSaver(work)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address or "unix:path=" + os.path.join(work, "no_bus")
        if not bus.address:
            print(f"skip: the session-bus screen-saver checks: {bus.why}")
        harness.wait_for_display(env)
        if WITH_WM:
            wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            ready = wait_until(lambda: "_NET_SUPPORTING_WM_CHECK" in subprocess.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True, text=True).stdout
                and "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                                  capture_output=True, text=True).stdout, 10.0)
            if not ready:
                print("skip: openbox did not start on the private server")
                return 0
        subprocess.run([REGSVR, SONARIX], env=env, check=True, capture_output=True)
        subprocess.run(["xset", "s", "1", "0"], env=env, check=True)

        metrova_scenes(env, work)
        metrova_silent(env, work)
        tonaro_drag(env, hog=False)
        saver = ScreenSaver(display)
        try:
            tonaro_saver(env, saver, bus)
        finally:
            saver.close()
        if WITH_WM:
            # The same first drags while two processes keep every core busy.
            hogs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(2)]
            tonaro_drag(env, hog=True)
    finally:
        if bus:
            bus.close()
        for h in hogs:
            harness.stop(h)
        harness.stop(wm)
        harness.stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)
    return finish(sys.stdout)


if __name__ == "__main__":
    sys.exit(main())
