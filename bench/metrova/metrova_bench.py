#!/usr/bin/python3
"""Figures of the beat program, measured in one run:

  - start-up: from launching metrova to its window on screen (Xvfb);
  - click onset error: each click of the recorded track against the exact grid of
    the tempo, in samples, over the whole run (SDL's disk driver, real-time pacing);
  - CPU while playing: user + system time of the process per second of sound;
  - the writer's lead over playback: bench_player, through the same backend;
  - the same onset figure, and the time to render the same track, for klick, a
    peer metronome from Debian (its file export; its live mode needs JACK).

  /usr/bin/python3 bench/metrova/metrova_bench.py build [seconds=600] [bpm=120]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave
import array

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "e2e", "metrova"))
import clicktrack  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 600.0
BPM = int(sys.argv[3]) if len(sys.argv) > 3 else 120
TICK = os.sysconf("SC_CLK_TCK")


def start_xvfb():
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
    return xvfb, ":" + number.decode().strip()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def onset_errors(starts, bpm, rate):
    first = starts[0]
    return [s - first - k * rate * 60 // bpm for k, s in enumerate(starts)]


def report_onsets(name, starts, bpm, rate):
    errs = [abs(e) for e in onset_errors(starts, bpm, rate)]
    print("%-8s clicks %6d   onset error max %d samples, mean %.3f samples" %
          (name, len(starts), max(errs), sum(errs) / len(errs)))


def run_metrova(root):
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=os.path.join(root, "config"),
               MINIWIN_MACHINE_REGISTRY=os.path.join(root, "machine.db"), SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=os.path.join(root, "out.raw"))
    env.pop("MINIWIN_VIDEO", None)
    try:
        subprocess.run([os.path.join(BUILD, "tools/regsvr/regsvr"), os.path.join(BUILD, "sonarix/libsonarix.so")],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        t0 = time.time()
        proc = subprocess.Popen([os.path.join(BUILD, "mini/metrova/metrova")], env=env, cwd=root)
        wid = None
        while wid is None and time.time() - t0 < 20:
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Metrova"], env=env,
                               capture_output=True, text=True)
            wid = (r.stdout.split() or [None])[0]
            if wid is None:
                time.sleep(0.005)
        print("metrova  start-up to window on screen: %.0f ms" % ((time.time() - t0) * 1000))
        geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env, capture_output=True,
                             text=True).stdout
        vals = dict(line.split("=", 1) for line in geo.split() if "=" in line)
        ox, oy = int(vals["X"]), int(vals["Y"])

        # Played from the keyboard, which reaches the window under the pointer: the
        # play button has the focus first, the tempo box follows it.
        subprocess.run(["xdotool", "mousemove", str(ox + 200), str(oy + 15)], env=env, check=True)

        def key(*names):
            subprocess.run(["xdotool", "key", "--delay", "30", *names], env=env, check=True)

        key("Tab", "End", "BackSpace", "BackSpace", "BackSpace")
        subprocess.run(["xdotool", "type", "--delay", "30", str(BPM)], env=env, check=True)
        key("Return", "shift+Tab")
        time.sleep(0.3)
        c0, t_play = cpu_seconds(proc.pid), time.time()
        key("space")  # play
        time.sleep(SECONDS)
        c1, t1 = cpu_seconds(proc.pid), time.time()
        key("space")
        print("metrova  CPU while playing: %.2f %% of one core (%.1f s over %.0f s)" %
              (100 * (c1 - c0) / (t1 - t_play), c1 - c0, t1 - t_play))
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "Escape"], env=env)
        proc.wait(timeout=20)
    finally:
        xvfb.terminate()
        xvfb.wait()
    found = clicktrack.clicks(clicktrack.read_mono(os.path.join(root, "out.raw")))
    report_onsets("metrova", [s for s, _ in found], BPM, clicktrack.RATE)


def run_klick(root):
    if not shutil.which("klick"):
        print("klick    not installed")
        return
    path = os.path.join(root, "klick.wav")
    bars = max(1, int(SECONDS * BPM / 60 / 4))
    t0 = time.time()
    r = subprocess.run(["klick", "-W", path, "-r", "44100", str(bars), "4/4", str(BPM)], capture_output=True)
    usage = os.times()
    if r.returncode != 0:
        print("klick    export failed: %s" % r.stderr.decode(errors="replace").strip())
        return
    print("klick    render of %d s to a file: %.2f s wall, %.2f s CPU (its live mode needs JACK)" %
          (bars * 4 * 60 // BPM, time.time() - t0, usage.children_user + usage.children_system))
    with wave.open(path) as w:
        width, channels, frames = w.getsampwidth(), w.getnchannels(), w.readframes(w.getnframes())
    if width == 2:
        data = array.array("h", frames)
    else:
        # 32-bit float export: treated as raw floats scaled to 16 bits.
        f = array.array("f", frames)
        data = array.array("h", (int(max(-1.0, min(1.0, x)) * 32767) for x in f))
    mono = data[0::channels]
    found = clicktrack.clicks(mono, gap=200)
    report_onsets("klick", [s for s, _ in found], BPM, 44100)


def main():
    root = tempfile.mkdtemp(prefix="metrova-bench-")
    try:
        print("%d bpm, %.0f s" % (BPM, SECONDS))
        run_metrova(root)
        run_klick(root)
        player = os.path.join(BUILD, "bench/audio/bench_player")
        if os.path.exists(player):
            env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="/dev/null")
            subprocess.run([player, str(int(SECONDS))], env=env)
    finally:
        shutil.rmtree(root, ignore_errors=True)


main()
