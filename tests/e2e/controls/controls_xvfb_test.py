#!/usr/bin/python3
"""Drives the controls probe on a private Xvfb through the SDL backend with xdotool:
typing into the tempo box, Tab to the list, opening the list and choosing an item,
dragging the slider; checks what the program reports and what the screen shows."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tools/xvfb"))
from harness import LineProcess, check, finish, screen, start_xvfb, wait_for_display, xdo  # noqa: E402

PROBE = sys.argv[1]
SHOT = sys.argv[2] if len(sys.argv) > 2 else None

FACE = "F0F0F0"      # the dialog's background
ACCENT = "0078D7"    # focus, selection, the slider's thumb
WHITE = "FFFFFF"


def dark(px):
    return px is not None and all(int(px[i:i + 2], 16) < 0x70 for i in (0, 2, 4))


def main():
    xvfb, display = start_xvfb()
    try:
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
        wait_for_display(env)
        probe = LineProcess([PROBE, "60"], env)
        got = probe.wait_for("ready", 10)
        check("ready" in got, "the probe opened its dialog")
        rects = {}
        thumb = None
        for line in got:
            parts = line.split()
            if parts[0] == "rect":
                rects[int(parts[1])] = tuple(map(int, parts[2:]))
            elif parts[0] == "thumb":
                thumb = tuple(map(int, parts[1:]))
        edit, combo, slider, button = rects[1001], rects[1000], rects[1059], rects[1]
        check(combo[3] - combo[1] == 21, f"the closed list is 21 pixels high: {combo}")
        time.sleep(0.5)

        # Type a tempo: a click in the box, select everything, type through the OS's
        # text input.
        xdo(env, "mousemove", (edit[0] + edit[2]) // 2, (edit[1] + edit[3]) // 2)
        xdo(env, "click", 1)
        time.sleep(0.2)
        xdo(env, "key", "ctrl+a")
        xdo(env, "type", "--delay", 50, "96")
        got = probe.wait_for("tempo 96", 3)
        check("tempo 96" in got, f"typing replaced the tempo: {got}")

        # Tab to the list and step it with the keyboard.
        xdo(env, "key", "Tab")
        time.sleep(0.2)
        xdo(env, "key", "Down")
        got = probe.wait_for("measure", 3)
        check("measure 1" in got, f"Tab went to the list and Down chose its next item: {got}")

        # Open the list with the mouse and choose the fourth item.
        xdo(env, "mousemove", (combo[0] + combo[2]) // 2, (combo[1] + combo[3]) // 2)
        xdo(env, "click", 1)
        got = probe.wait_for("list", 3)
        lists = [l for l in got if l.startswith("list")]
        check(bool(lists), f"the list opened: {got}")
        if lists:
            l, t, r, b = map(int, lists[-1].split()[1:])
            check(t == combo[3] and l == combo[0] and r == combo[2], f"the list opened below the box: {lists[-1]}")
            time.sleep(0.3)
            shot = screen(env)
            check(shot[t + 3][l + (r - l) // 2] in (WHITE, ACCENT), "the open list is on the screen")
            item = (b - t - 2) // 6
            xdo(env, "mousemove", l + 10, t + 1 + 3 * item + item // 2)
            time.sleep(0.1)
            xdo(env, "click", 1)
            got = probe.wait_for("measure", 3)
            check("measure 3" in got, f"a click chose the fourth item: {got}")

        # Drag the slider's thumb to the far end.
        cx, cy = (thumb[0] + thumb[2]) // 2, (thumb[1] + thumb[3]) // 2
        xdo(env, "mousemove", cx, cy)
        time.sleep(0.1)
        xdo(env, "mousedown", 1)
        for step in range(1, 9):
            xdo(env, "mousemove", cx + step * 10, cy)
            time.sleep(0.04)
        xdo(env, "mousemove", slider[2] + 30, cy)
        time.sleep(0.1)
        xdo(env, "mouseup", 1)
        got = probe.drain(0.6)
        volumes = [l.split() for l in got if l.startswith("volume")]
        codes = [int(v[2]) for v in volumes]
        check(5 in codes and codes[-1] == 8, f"the drag tracked the thumb and ended the tracking: {got}")
        check(bool(volumes) and volumes[-1][1] == "32767", f"the slider ended at its maximum: {volumes[-1:]}")

        time.sleep(0.4)
        shot = screen(env)
        if SHOT:
            subprocess.run(["import", "-window", "root", SHOT], env=env)
        check(any(dark(shot[y][x]) for y in range(edit[1] + 3, edit[3] - 3) for x in range(edit[0] + 3, edit[2] - 3)),
              "the tempo box shows its text")
        check(shot[combo[3] + 10][(combo[0] + combo[2]) // 2] == FACE, "the list has closed")
        check(any(dark(shot[y][x]) for y in range(combo[1] + 4, combo[3] - 4) for x in range(combo[0] + 4, combo[2] - 20)),
              "the closed list shows the chosen item")
        check(shot[thumb[1] + 1][slider[2] - 6] == ACCENT, "the thumb is drawn at the slider's right end")
        check(shot[thumb[1] + 1][cx] == FACE, "and no longer where it started")
        check(shot[(button[1] + button[3]) // 2][button[0] + 4] != FACE, "the push button is drawn")
        xdo(env, "key", "Escape")
        got = probe.wait_for("closed", 3)
        check("closed" in got, f"Escape closed the dialog: {got}")
        probe.proc.wait(5)
    finally:
        xvfb.terminate()
        xvfb.wait(5)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
