#!/usr/bin/python3
"""Runs the built metrova program on a private Xvfb with SDL's disk driver as its
sound output and plays it twice with xdotool as a musician would: first from the
keyboard (type a tempo, pick a signature, play, change the tempo while it plays,
pause), then with the mouse (click into the tempo box and type, pick a signature
from the open list, click play, type a new tempo, drag the volume slider, click
pause). Checks the click track the program wrote: onsets exactly on each tempo's
beat grid, the accent every N beats, a new tempo heard within half a second, the
level the slider was dragged to, silence after each pause."""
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
        proc = subprocess.Popen(harness.program(METROVA), env=env, cwd=root, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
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

        # Where the sound output has got to: the disk driver writes what plays, 16-bit
        # stereo, at the pace of playback, so the file's length places an event in the
        # track to within the file's write buffer, whatever the driver's clock does
        # against the wall clock.
        out = os.path.join(root, "out.raw")

        def written():
            return os.path.getsize(out) // 4 if os.path.exists(out) else 0

        def key(*names):
            xdo(env, "key", "--delay", "30", *names)

        def enter_tempo(digits):
            key("End", "BackSpace", "BackSpace", "BackSpace")
            xdo(env, "type", "--delay", "30", digits)
            key("Return")

        def click(point, button=1):
            xdo(env, "mousemove", ox + point[0], oy + point[1], "click", button)

        # From the keyboard: 150 beats per minute in 3/4, then 100 while it plays.
        key("Tab")
        enter_tempo("150")
        key("Tab", "Down", "Tab", "Tab")
        time.sleep(0.3)
        key("space")
        w_play = written()
        time.sleep(4.0)
        key("Tab")
        enter_tempo("100")
        w_change = written()
        time.sleep(4.0)
        key("shift+Tab", "space")
        w_pause = written()
        time.sleep(1.5)

        # With the mouse: type 180 into the tempo box, pick 5/8 from the open
        # list, press play; then 120 while it plays, the slider dragged down, and
        # pause with the button.
        tempo_at = (layout.pixels(layout.TEMPO)[0] + 15, layout.centre(layout.TEMPO)[1])
        click(tempo_at)
        enter_tempo("180")
        cx, cy, cw = layout.combo_box()
        before = set(xdo(env, "search", "--onlyvisible", "--class", "metrova", check_rc=False).stdout.split())
        click((cx + cw // 2, cy + 8))
        list_id = None
        for _ in range(50):
            ids = set(xdo(env, "search", "--onlyvisible", "--class", "metrova", check_rc=False).stdout.split())
            wide = [i for i in ids - before if (window_geometry(env, i) or (0, 0, 0, 0))[2] == cw]
            if wide:
                list_id = wide[0]
                break
            time.sleep(0.05)
        check(list_id is not None, "a click on the signature box opens its list")
        if list_id is None:
            return
        lx, ly, _, lh = window_geometry(env, list_id)
        item = (lh - 2) // len(layout.MEASURES)
        xdo(env, "mousemove", lx + cw // 2, ly + 1 + layout.MEASURES.index("5/8") * item + item // 2, "click", 1)
        time.sleep(0.3)
        check(list_id not in xdo(env, "search", "--onlyvisible", "--class", "metrova", check_rc=False).stdout.split(),
              "the list closes on the picked item")
        click(layout.centre(layout.PLAY))
        w_play2 = written()
        time.sleep(4.0)
        click(tempo_at)
        enter_tempo("120")
        w_change2 = written()
        time.sleep(3.0)
        slider = layout.Slider()
        grab_x = slider.thumb_x(20000)  # where the dialog puts the slider
        drop_x = grab_x - 45
        w_drag = written()
        xdo(env, "mousemove", ox + grab_x, oy + slider.mid_y, "mousedown", 1)
        for x in range(grab_x - 10, drop_x - 1, -10):
            xdo(env, "mousemove", ox + x, oy + slider.mid_y)
        xdo(env, "mousemove", ox + drop_x, oy + slider.mid_y, "mouseup", 1)
        w_volume = written()
        volume = slider.pos_at(drop_x)
        time.sleep(2.5)
        click(layout.centre(layout.PLAY))
        w_pause2 = written()
        time.sleep(1.5)
        xdo(env, "key", "Escape")
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            check(False, "the program ends on Escape")
        check(proc.returncode == 0, "the program exits cleanly (%s)" % proc.returncode)

        mono = clicktrack.read_mono(os.path.join(root, "out.raw"))
        found = clicktrack.clicks(mono)
        check(len(found) >= 30, "clicks were recorded (%d)" % len(found))
        if len(found) < 30:
            return
        rate = clicktrack.RATE
        # Every window below leaves this much slack for the input tools and the
        # output file's write buffer.
        slack = int(0.15 * rate)

        # First play, from the keyboard.
        change_at, pause_at, play2_at = w_change, w_pause, w_play2
        run1 = [c for c in found if c[0] < pause_at + rate // 5]
        run2 = [c for c in found if c[0] > play2_at - 2 * slack]
        check_tempo_grid(run1, change_at, 150, 3, "keyboard")
        check_tempo_change(run1, change_at, pause_at, 100, slack, "keyboard")
        # Paused until the second play: the last click of the first run is the one
        # due when pause was pressed, and nothing sounds until the second run.
        last1 = max(c[0] for c in run1)
        check(abs(last1 - pause_at) < rate * 60 // 100 + slack,
              "the first run ends when pause is pressed (last click %.2f s from it)" % ((last1 - pause_at) / rate))
        gap = mono[last1 + clicktrack.CLICK:run2[0][0]] if run2 else []
        check(len(gap) > rate and not any(gap), "silence after the keyboard pause (%d samples)" % len(gap))

        # Second play, from the mouse.
        check(len(run2) >= 20, "the play button started a second run (%d clicks)" % len(run2))
        if len(run2) < 20:
            return
        change2_at, volume_at, pause2_at = w_change2, w_volume, w_pause2
        check_tempo_grid(run2, change2_at, 180, 5, "mouse")
        check_tempo_change(run2, change2_at, pause2_at, 120, slack, "mouse")
        # The slider sets the accented click's peak, and the other beats keep their
        # share of it. Before the drag the slider's starting position (20000) sounds,
        # though it writes nothing until it moves: it is the component's own volume.
        # After the drag the dropped position's, once half a second has passed.
        drag_at = w_drag
        before_drag = [p for s, p in run2 if s < drag_at]
        loud = max(before_drag)
        accents = [p for p in before_drag if p > 0.75 * loud]
        beats = [p for p in before_drag if p <= 0.75 * loud]
        check(accents and all(near(p, 20000) for p in accents),
              "accents at the volume the slider shows: %s" % sorted(set(accents)))
        share = sorted(beats)[len(beats) // 2] / loud
        after = [p for s, p in run2 if volume_at + rate // 2 + slack < s < pause2_at]
        check(len(after) >= 2 and all(near(p, volume) or near(p, volume * share) for p in after),
              "clicks at the dragged volume %d (beats at %.2f of it): %s" % (volume, share, after))
        last2 = run2[-1][0]
        check(abs(last2 - pause2_at) < rate // 2 + slack,
              "the second run ends when the button is pressed (last click %.2f s from it)" % ((last2 - pause2_at) / rate))
        tail = mono[last2 + clicktrack.CLICK:]
        check(len(tail) > rate and not any(tail), "silence after the pause button (%d samples)" % len(tail))
    finally:
        if proc and proc.poll() is None:
            proc.kill()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)



import layout  # noqa: E402


def window_geometry(env, wid):
    r = xdo(env, "getwindowgeometry", "--shell", wid, check_rc=False)
    vals = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
    if "X" not in vals:
        return None
    return int(vals["X"]), int(vals["Y"]), int(vals["WIDTH"]), int(vals["HEIGHT"])


def near(peak, level):
    return abs(peak - level) <= 0.01 * level + 2


def check_tempo_grid(run, until, bpm, beats, how):
    """Onsets of a run before `until` exactly on the grid of `bpm` from its first
    click, and accented on the first beat of each measure of `beats`."""
    before = [c for c in run if c[0] < until]
    offsets = [s - run[0][0] - clicktrack.beat_start(k, bpm) for k, (s, _) in enumerate(before)]
    check(len(before) >= 8 and all(abs(o) <= 2 for o in offsets),
          "%s: onsets on the %d bpm grid (%d clicks, largest error %d samples)" %
          (how, bpm, len(before), max(map(abs, offsets))))
    pattern = clicktrack.accents(before)
    check(pattern == [k % beats == 0 for k in range(len(before))], "%s: accent every %d beats: %s" %
          (how, beats, "".join("X" if a else "." for a in pattern)))


def check_tempo_change(run, change_at, end_at, bpm, slack, how):
    """Every interval of a run that ends more than half a second (plus the input
    tools' slack) after a tempo change, up to `end_at`, is the new tempo's."""
    starts = [s for s, _ in run]
    gaps = [starts[i] - starts[i - 1] for i in range(1, len(starts))
            if change_at + clicktrack.RATE // 2 + slack < starts[i] < end_at]
    check(len(gaps) >= 4 and all(abs(g - clicktrack.beat_start(1, bpm)) <= 2 for g in gaps),
          "%s: %d bpm heard within half a second of the change: %s" % (how, bpm, gaps[:6]))


main()
if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
