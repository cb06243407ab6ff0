#!/usr/bin/python3
"""Runs the built metrova program on a private Xvfb with SDL's disk driver as its
sound output, plays it from the keyboard with xdotool as a musician would (type a tempo, pick a
signature, press play, change the tempo while it plays, pause), and checks the
click track the program wrote: onsets exactly on the tempo's beat grid, the
accent every N beats, the new tempo heard within half a second, silence after
the pause."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tools/xvfb"))
import clicktrack  # noqa: E402
import harness  # noqa: E402
from harness import check, failures, start_xvfb, xdo  # noqa: E402

METROVA, SERVER, REGSVR = sys.argv[1:4]


def find_window(env, timeout=10.0):
    return harness.find_window(env, "Metrova", timeout, visible=True)


def window_origin(env, wid):
    return harness.geometry(env, wid)[:2]


def main():
    root = tempfile.mkdtemp(prefix="metrova-e2e-")
    xvfb, display = start_xvfb()
    proc = None
    try:
        env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=os.path.join(root, "config"),
                   MINIWIN_MACHINE_REGISTRY=os.path.join(root, "machine.db"), SDL_AUDIODRIVER="disk",
                   SDL_DISKAUDIOFILE=os.path.join(root, "out.raw"))
        env.pop("MINIWIN_VIDEO", None)
        subprocess.run([REGSVR, SERVER], env=env, check=True, stdout=subprocess.DEVNULL)
        proc = subprocess.Popen([METROVA], env=env, cwd=root, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        wid = find_window(env)
        check(wid is not None, "the window appears")
        if wid is None:
            return
        # Keys go to the window under the pointer (there is no window manager).
        # The dialog opens with the play button focused; the tab order is play,
        # tempo box, signature list, volume slider.
        ox, oy = window_origin(env, wid)
        xdo(env, "mousemove", ox + 200, oy + 15)

        def key(*names):
            xdo(env, "key", "--delay", "30", *names)

        def enter_tempo(digits):
            key("End", "BackSpace", "BackSpace", "BackSpace")
            xdo(env, "type", "--delay", "30", digits)
            key("Return")

        # 150 beats per minute in 3/4.
        key("Tab")
        enter_tempo("150")
        key("Tab", "Down", "Tab", "Tab")
        time.sleep(0.3)
        key("space")
        t_play = time.time()
        time.sleep(4.0)
        # Slower while it plays: 100 beats per minute.
        key("Tab")
        enter_tempo("100")
        t_change = time.time()
        time.sleep(4.0)
        key("shift+Tab", "space")
        t_pause = time.time()
        time.sleep(2.0)
        xdo(env, "key", "Escape")
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            check(False, "the program ends on Escape")
        check(proc.returncode == 0, "the program exits cleanly (%s)" % proc.returncode)

        mono = clicktrack.read_mono(os.path.join(root, "out.raw"))
        found = clicktrack.clicks(mono)
        check(len(found) >= 12, "clicks were recorded (%d)" % len(found))
        if len(found) < 12:
            return
        starts = [s for s, _ in found]
        acc = clicktrack.accents(found)
        rate = clicktrack.RATE
        first = starts[0]
        change_at = first + int((t_change - t_play) * rate)
        pause_at = first + int((t_pause - t_play) * rate)

        # Before the change: onsets exactly on the 150 grid from the first beat.
        before = [s for s in starts if s < change_at]
        offsets = [s - first - clicktrack.beat_start(k, 150) for k, s in enumerate(before)]
        check(len(before) >= 8 and all(abs(o) <= 2 for o in offsets),
              "onsets on the 150 bpm grid (largest error %d samples)" % max(map(abs, offsets)))
        # 3/4: the first beat after play, then every third, accented.
        pattern = acc[:len(before)]
        check(pattern == [k % 3 == 0 for k in range(len(before))], "accent every 3 beats: %s" % pattern)

        # After the change: every interval that ends more than half a second (plus
        # the slack of the input tools) after the change is the new tempo's.
        slack = int(0.15 * rate)
        later = [i for i in range(1, len(starts))
                 if starts[i] > change_at + rate // 2 + slack and starts[i] < pause_at]
        gaps = [starts[i] - starts[i - 1] for i in later]
        want = [clicktrack.beat_start(1, 100)]
        check(len(gaps) >= 4 and all(abs(g - want[0]) <= 2 for g in gaps),
              "100 bpm heard within half a second of the change: %s" % gaps[:6])

        # After the pause: silence to the end. The disk driver may lag the clock
        # on a busy machine, so only a short stretch of it is required.
        tail = mono[pause_at + rate // 5:]
        check(len(tail) > rate // 5 and not any(tail), "silence after pause (%d samples)" % len(tail))
    finally:
        if proc and proc.poll() is None:
            proc.kill()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)


main()
if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
