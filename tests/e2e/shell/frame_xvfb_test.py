#!/usr/bin/python3
"""Drives the frame probe on a private Xvfb with xdotool: the live caption buttons
over the tuner's background, hot on hover, pressed on press, inactive while another
window is in front, a drag by the background that moves and stores the window, and
the close button ending the program."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tools/xvfb"))
from harness import program, LineProcess, check, finish, pixel, start_xvfb, wait_for_display, xdo  # noqa: E402

PROBE = sys.argv[1]
PIN = {"normal": "006699", "hot": "6666FF", "pressed": "0059B3", "inactive": "A6CAF0"}
CLOSE = {"normal": "CC3300", "hot": "FF3333", "pressed": "993300", "inactive": "FF7C80"}


def looks(env, left, top, width):
    """The field colours of the two buttons on screen, by name where known."""
    pin = pixel(env, left + width - 29, top + 5)
    close = pixel(env, left + width - 16, top + 5)
    name = lambda table, c: next((k for k, v in table.items() if v == c), c)
    return name(PIN, pin), name(CLOSE, close)


def settle(env, left, top, width, expected, timeout=2.0):
    end = time.time() + timeout
    got = None
    while time.time() < end:
        got = looks(env, left, top, width)
        if got == expected:
            break
        time.sleep(0.05)
    return got


def main():
    home = tempfile.mkdtemp(prefix="frame-e2e.")
    xvfb, display = start_xvfb()
    try:
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", HOME=home,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"))
        wait_for_display(env)
        probe = LineProcess(program(PROBE), env, stdin=True)
        got = probe.wait_for("ready", 10)
        ready = [l for l in got if l.startswith("ready")]
        check(bool(ready), f"the dialog opened: {got}")
        if not ready:
            return 1
        _, left, top, width = ready[0].split()
        left, top, width = int(left), int(top), int(width)
        check((left, top) == ((1024 - 299) // 2, (768 - 154) // 2), f"with nothing stored it opens centred: {left, top}")
        time.sleep(0.5)
        check(pixel(env, left + 150, top + 120) not in (None, "000000"), "the background is on screen")

        pin = (left + width - 24, top + 10)
        close = (left + width - 11, top + 10)
        xdo(env, "mousemove", left + 100, top + 100)
        check(settle(env, left, top, width, ("normal", "normal")) == ("normal", "normal"), "normal looks at first")
        xdo(env, "mousemove", *pin)
        got = settle(env, left, top, width, ("hot", "normal"))
        check(got == ("hot", "normal"), f"hovering the pin shows it hot: {got}")
        xdo(env, "mousemove", *close)
        got = settle(env, left, top, width, ("normal", "hot"))
        check(got == ("normal", "hot"), f"hovering the close button shows it hot: {got}")
        xdo(env, "mousedown", 1)
        got = settle(env, left, top, width, ("normal", "pressed"))
        check(got == ("normal", "pressed"), f"pressing shows it pressed: {got}")
        xdo(env, "mousemove", left + 100, top + 100)
        got = settle(env, left, top, width, ("normal", "normal"))
        check(got == ("normal", "normal"), f"leaving with the button held returns both to normal: {got}")
        xdo(env, "mouseup", 1)
        time.sleep(0.3)
        check(not any(l == "closed" for l in probe.drain(0.3)), "a release on the background does nothing")

        probe.send("other")
        got = probe.wait_for("other", 3)
        check("other in front" in got, f"another window came to the front: {got}")
        got = settle(env, left, top, width, ("inactive", "inactive"))
        check(got == ("inactive", "inactive"), f"with another window in front both look inactive: {got}")
        probe.send("front")
        got = probe.wait_for("in front", 3)
        got = settle(env, left, top, width, ("normal", "normal"))
        check(got == ("normal", "normal"), f"in front again, the live looks return: {got}")

        # A drag by the background moves the window, storing every step.
        xdo(env, "mousemove", left + 100, top + 100)
        time.sleep(0.1)
        xdo(env, "mousedown", 1)
        for step in range(1, 11):
            xdo(env, "mousemove", left + 100 - step * 10, top + 100 + step * 5)
            time.sleep(0.05)
        xdo(env, "mouseup", 1)
        moves = [l for l in probe.drain(0.5) if l.startswith("move")]
        check(len(moves) >= 5, f"the drag moved the window in steps ({len(moves)} moves)")
        expected = f"move {left - 100} {top + 50}"
        check(bool(moves) and moves[-1] == expected, f"the window followed the pointer: {moves[-1:]} {expected}")
        left, top = left - 100, top + 50
        time.sleep(0.3)
        got = settle(env, left, top, width, ("normal", "normal"))
        check(got == ("normal", "normal"), f"the buttons moved with the window: {got}")

        xdo(env, "mousemove", left + width - 11, top + 10)
        time.sleep(0.2)
        xdo(env, "click", 1)
        got = probe.wait_for("closed", 3)
        check("closed" in got, f"the close button closed the dialog: {got}")
        try:
            code = probe.proc.wait(5)
        except subprocess.TimeoutExpired:
            probe.proc.kill()
            code = None
        check(code == 0, f"the program ended: exit code {code}")

        # The next start opens where the drag left it.
        probe = LineProcess(program(PROBE), env, stdin=True)
        got = probe.wait_for("ready", 10)
        check(f"ready {left} {top} {width}" in got, f"the next start opens at the stored position: {got}")
        probe.proc.terminate()
        probe.proc.wait(5)
    finally:
        xvfb.terminate()
        xvfb.wait(5)
        shutil.rmtree(home, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
