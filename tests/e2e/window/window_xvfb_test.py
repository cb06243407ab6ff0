#!/usr/bin/python3
"""Drives the window probe on a private Xvfb through the SDL backend with xdotool
and checks what the program reports and what the screen shows."""
import os
import queue
import subprocess
import sys
import threading
import time

PROBE = sys.argv[1]
# Optionally a window manager runs on the display: "--wm openbox".
WM = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--wm" else None
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def start_xvfb():
    """A private Xvfb on a display number it picks itself (tests run side by side)."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-noreset", "-nolisten",
                             "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        raise SystemExit("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


class Probe:
    def __init__(self, env):
        self.proc = subprocess.Popen([PROBE, "60"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.strip())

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
        got = []
        end = time.time() + seconds
        while time.time() < end:
            try:
                got.append(self.lines.get(timeout=0.05))
            except queue.Empty:
                pass
        return got


def xdo(env, *args):
    subprocess.run(["xdotool", *map(str, args)], env=env, check=True)


def pixel(env, x, y):
    out = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"], env=env,
                         capture_output=True, text=True).stdout
    # "0,0: (51,153,102)  #339966  srgb(51,153,102)"
    for token in out.split():
        if token.startswith("#") and len(token) == 7:
            return token[1:].upper()
    return None


def window_property(env, name):
    """A property of the probe's window, as X holds it."""
    ids = subprocess.run(["xdotool", "search", "--name", "Window probe"], env=env, capture_output=True,
                         text=True).stdout.split()
    if not ids:
        return "(no window)"
    return subprocess.run(["xprop", "-id", ids[0], name], env=env, capture_output=True, text=True).stdout.strip()


def net_wm_state(env):
    """The window-manager state hints of the probe's window."""
    return window_property(env, "_NET_WM_STATE")


def main():
    # Without a display the program ends with one clear line, not a crash.
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    r = subprocess.run([PROBE, "1"], env=env, capture_output=True, text=True, timeout=20)
    lines = [l for l in r.stderr.splitlines() if l.strip()]
    check(r.returncode not in (0,) and r.returncode > 0, f"no display: exit code {r.returncode} is a plain failure")
    check(len(lines) == 1 and "cannot open a window" in lines[0], f"no display: one line on stderr {lines!r}")

    xvfb, display = start_xvfb()
    try:
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
        for _ in range(100):
            if subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0:
                break
            time.sleep(0.05)
        wm = None
        if WM:
            wm = subprocess.Popen([WM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1.0)
        probe = Probe(env)
        got = probe.wait_for("ready", 10)
        check("ready" in got, "the probe opened its window")
        probe.wait_for("painted", 2)
        time.sleep(0.3)
        check(pixel(env, 100 + 100, 100 + 100) == "339966", "the painted body is on screen")
        check(pixel(env, 100 + 20, 100 + 15) == "FF0000", "the painted mark is on screen")
        icon = window_property(env, "_NET_WM_ICON")
        check("Icon (32 x 32)" in icon, f"the window carries its 32 x 32 icon: {icon[:40]!r}")

        # Drag by the background.
        xdo(env, "mousemove", 200, 180)
        time.sleep(0.1)
        xdo(env, "mousedown", 1)
        for step in range(1, 11):
            xdo(env, "mousemove", 200 + step * 10, 180 + step * 5)
            time.sleep(0.05)
        xdo(env, "mouseup", 1)
        moves = [l for l in probe.drain(0.5) if l.startswith("move")]
        check(len(moves) >= 5, f"the drag moved the window in steps ({len(moves)} moves)")
        check(bool(moves) and moves[-1] == "move 200 150", f"the window followed the pointer to (200, 150): {moves[-1:]}")
        time.sleep(0.2)
        check(pixel(env, 200 + 100, 150 + 100) == "339966", "the moved window shows its body at the new place")

        # Double-click on the background maximises; again restores.
        xdo(env, "mousemove", 300, 260)
        time.sleep(0.1)
        xdo(env, "click", "--repeat", 2, "--delay", 80, 1)
        got = probe.wait_for("maximized", 3)
        check("maximized 1" in got, f"a background double-click maximised: {got}")
        check(any(l == "size 2 1024 768" for l in got), "the maximised size fills the screen")
        time.sleep(0.6)
        xdo(env, "click", "--repeat", 2, "--delay", 80, 1)
        got = probe.wait_for("maximized", 3)
        check("maximized 0" in got, f"a second double-click restored: {got}")
        check(any(l == "size 0 299 154" for l in got), "the restored size is the original")

        # The button zone toggles stay-on-top.
        time.sleep(0.6)
        xdo(env, "mousemove", 200 + 270, 150 + 8)
        time.sleep(0.1)
        xdo(env, "click", 1)
        got = probe.wait_for("topmost", 3)
        check("topmost 1" in got, f"the button made the window topmost: {got}")
        state = net_wm_state(env)
        check("_NET_WM_STATE_ABOVE" in state and "_NET_WM_STATE_SKIP_TASKBAR" in state,
              f"topmost and off the taskbar for the window manager: {state}")
        time.sleep(0.6)
        xdo(env, "click", 1)
        got = probe.wait_for("topmost", 3)
        check("topmost 0" in got, f"a second click made it not topmost: {got}")
        state = net_wm_state(env)
        check("_NET_WM_STATE_ABOVE" not in state and "_NET_WM_STATE_SKIP_TASKBAR" not in state,
              f"back in the normal band and on the taskbar: {state}")
        probe.proc.terminate()
        probe.proc.wait(5)
        if wm:
            wm.terminate()
            wm.wait(5)
    finally:
        xvfb.terminate()
        xvfb.wait(5)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
