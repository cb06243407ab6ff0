#!/usr/bin/python3
"""Start-up to the first frame and memory of the tuner at 1x and at 2x.

  /usr/bin/python3 bench/tonaro/scale_bench.py BUILD [--starts=N]

Two private Xvfb servers run side by side: one at 96 dpi, one with Xft.dpi 192 set
through xrdb, as a high-DPI desktop session sets it. The tuner is started on each
in turn (so that a busy machine weighs on both alike), N times after one start that
is not counted. For each start the script takes the time from launch to the first
complete frame (the first top-level window of the tuner's size of which at most a
tenth still shows the root's colour) and, one second later, the process's VmRSS
and VmHWM. It prints medians and the ratio of 2x to 1x.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "../../tools/xvfb"))
import harness  # noqa: E402
import xshot  # noqa: E402
from proc_stats import memory_kib  # noqa: E402

args = [a for a in sys.argv[1:] if not a.startswith("--")]
BUILD = os.path.abspath(args[0] if args else "build")
STARTS = int(next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--starts=")), "7"))
TONARO = os.path.join(BUILD, "mini/tonaro/tonaro")
ROOT_COLOUR = (255, 0, 255)
SIZE = (299, 154)


def first_frame(scr, env, k, timeout=30.0):
    t0 = time.monotonic()
    proc = subprocess.Popen(harness.program(TONARO), env=env, cwd=BUILD, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while time.monotonic() - t0 < timeout and proc.poll() is None:
        for _, x, y, w, h in scr.toplevels():
            if (w, h) != (SIZE[0] * k, SIZE[1] * k):
                continue
            raw = scr.grab(x, y, w, h)
            if raw and xshot.share_of(raw, ROOT_COLOUR) <= 0.1:
                return proc, time.monotonic() - t0
        time.sleep(0.001)
    return proc, None


def main():
    if not os.path.exists(TONARO):
        raise SystemExit("no tuner at %s: build the tonaro, regsvr and sonarix targets first" % TONARO)
    root = tempfile.mkdtemp(prefix="scale-bench-")
    servers = []
    try:
        env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=os.path.join(root, ".config"),
                   MINIWIN_MACHINE_REGISTRY=os.path.join(root, "machine.db"), SDL_AUDIODRIVER="disk",
                   SDL_DISKAUDIOFILEIN="/dev/zero", SDL_DISKAUDIOFILE=os.devnull)
        for name in ("MINIWIN_VIDEO", "MINIWIN_SCALE", "GDK_SCALE", "QT_SCALE_FACTOR"):
            env.pop(name, None)
        screens = {}
        for k in (1, 2):
            xvfb, display = harness.start_xvfb((2048, 1200))
            servers.append(xvfb)
            # A registry of its own per server: a position stored at one scale is
            # not carried to the other.
            home = os.path.join(root, "%dx" % k)
            e = dict(env, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                     MINIWIN_MACHINE_REGISTRY=os.path.join(home, "machine.db"))
            subprocess.run([os.path.join(BUILD, "tools/regsvr/regsvr"), os.path.join(BUILD, "sonarix/libsonarix.so")],
                           env=e, check=True, stdout=subprocess.DEVNULL)
            if k == 2:
                subprocess.run(["xrdb", "-merge"], input="Xft.dpi: 192\n", env=e, text=True, check=True)
            scr = xshot.Screen(display)
            scr.set_root_colour(ROOT_COLOUR[0] << 16 | ROOT_COLOUR[1] << 8 | ROOT_COLOUR[2])
            scr.park_pointer()
            screens[k] = (scr, e)
        times = {1: [], 2: []}
        rss = {1: [], 2: []}
        hwm = {1: [], 2: []}
        for run in range(STARTS + 1):
            for k in (1, 2):
                scr, e = screens[k]
                proc, seconds = first_frame(scr, e, k)
                time.sleep(1.0)
                r, h = memory_kib(proc.pid) if proc.poll() is None else (0, 0)
                harness.stop(proc, 10)
                if seconds is None:
                    raise SystemExit("no %dx frame within 30 s" % k)
                if run:
                    times[k].append(seconds)
                    rss[k].append(r)
                    hwm[k].append(h)
        print("tuner start-up to first frame and memory, %d starts each (medians):" % STARTS)
        for k in (1, 2):
            print("  %dx: %6.1f ms   VmRSS %6d KiB   VmHWM %6d KiB" % (k, 1000 * statistics.median(times[k]),
                                                                     statistics.median(rss[k]),
                                                                     statistics.median(hwm[k])))
        print("  2x / 1x: start-up %.2f, VmRSS %.2f, VmHWM %.2f" % (
            statistics.median(times[2]) / statistics.median(times[1]),
            statistics.median(rss[2]) / statistics.median(rss[1]), statistics.median(hwm[2]) / statistics.median(hwm[1])))
        for scr, _ in screens.values():
            scr.close()
    finally:
        for s in servers:
            harness.stop(s)
        subprocess.run(["rm", "-rf", root])


main()
