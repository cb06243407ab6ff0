#!/usr/bin/python3
"""How often the tuner's first drag jumps: the tuner is started afresh N times on a
private Xvfb with openbox while two processes keep every core busy, and each time
the window is pressed on the moment it is visible (while the window manager may
still be placing it) and dragged in eight steps. A drag jumps when the window is
ever off the pointer's path, or ends anywhere but where the pointer took it.

    /usr/bin/python3 bench/window/first_drag.py BUILD [N=20] [--bare]

Prints the count of jumping drags, for the background and for the display panel."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../tools/xvfb"))
import harness  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
N = int(next((a for a in sys.argv[2:] if a.isdigit()), "20"))
BARE = "--bare" in sys.argv[2:]
TONARO = os.path.join(BUILD, "mini/tonaro/tonaro")
SPOTS = {"background": (150, 30), "display panel": (65, 68)}


def drag(env, spot):
    proc = subprocess.Popen(harness.program(TONARO), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wid = harness.find_window(env, "Tonaro", timeout=20.0, visible=True)
        if wid is None:
            return None
        x, y = harness.geometry(env, wid)[:2]
        px, py = x + spot[0], y + spot[1]
        harness.xdo(env, "mousemove", px, py)
        harness.xdo(env, "mousedown", 1)
        path = []
        for step in range(1, 9):
            harness.xdo(env, "mousemove", px - 7 * step, py + 4 * step)
            time.sleep(0.03)
            path.append(harness.geometry(env, wid)[:2])
        harness.xdo(env, "mouseup", 1)
        time.sleep(0.3)
        final = harness.geometry(env, wid)[:2]
        ok = final == (x - 56, y + 32)
        on_path = all(0 <= x - gx <= 56 and (x - gx) * 4 == (gy - y) * 7 for gx, gy in path)
        return not (ok and on_path)
    finally:
        harness.stop(proc)


def main():
    work = tempfile.mkdtemp(prefix="first-drag.")
    xvfb, display = harness.start_xvfb()
    wm = None
    hogs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(2)]
    try:
        env = dict(os.environ, DISPLAY=display, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
                   SDL_AUDIODRIVER="dummy")
        harness.wait_for_display(env)
        if not BARE:
            wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1.5)
        for name, spot in SPOTS.items():
            jumps = runs = 0
            for _ in range(N):
                # Each start opens centred: no position is kept between them.
                shutil.rmtree(os.path.join(work, "config"), ignore_errors=True)
                jumped = drag(env, spot)
                if jumped is None:
                    continue
                runs += 1
                jumps += jumped
            print(f"{'bare Xvfb' if BARE else 'openbox'}, 2 CPU hogs: first drags by the {name} that jump or "
                  f"miss: {jumps} of {runs}")
    finally:
        for h in hogs:
            harness.stop(h)
        harness.stop(wm)
        harness.stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
