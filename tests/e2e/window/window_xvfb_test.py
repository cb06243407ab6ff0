#!/usr/bin/python3
"""Drives the window probe on a private Xvfb through the SDL backend with xdotool
and checks what the program reports and what the screen shows."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tools/xvfb"))
from harness import LineProcess, check, finish, pixel, start_xvfb, wait_for_display, window_property, xdo  # noqa: E402

PROBE = sys.argv[1]
# Optionally a window manager runs on the display: "--wm openbox".
WM = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--wm" else None


def probe_property(env, name):
    """A property of the probe's window, as X holds it."""
    ids = xdo(env, "search", "--name", "Window probe", check_rc=False).stdout.split()
    return window_property(env, ids[0] if ids else None, name)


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
        wait_for_display(env)
        wm = None
        if WM:
            wm = subprocess.Popen([WM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1.0)
        probe = LineProcess([PROBE, "60"], env)
        got = probe.wait_for("ready", 10)
        check("ready" in got, "the probe opened its window")
        probe.wait_for("painted", 2)
        time.sleep(0.3)
        check(pixel(env, 100 + 100, 100 + 100) == "339966", "the painted body is on screen")
        check(pixel(env, 100 + 20, 100 + 15) == "FF0000", "the painted mark is on screen")
        icon = probe_property(env, "_NET_WM_ICON")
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
        state = probe_property(env, "_NET_WM_STATE")
        check("_NET_WM_STATE_ABOVE" in state and "_NET_WM_STATE_SKIP_TASKBAR" in state,
              f"topmost and off the taskbar for the window manager: {state}")
        time.sleep(0.6)
        xdo(env, "click", 1)
        got = probe.wait_for("topmost", 3)
        check("topmost 0" in got, f"a second click made it not topmost: {got}")
        state = probe_property(env, "_NET_WM_STATE")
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
    return finish()


if __name__ == "__main__":
    sys.exit(main())
