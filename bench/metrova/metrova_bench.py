#!/usr/bin/python3
"""Figures of the beat program against a peer metronome, measured in one run.
The three players run side by side for the same stretch, each paced in real time
by its own output:

  - metrova on a private Xvfb, sound through SDL's disk driver (paced by the clock):
      start-up: from launch to the window mapped, and to its first painted frame,
        over five launches;
      click onset error: each click of the recorded track against the exact grid of
      the tempo, in samples, over the whole run;
      CPU while playing: user + system time of the process per second of play;
  - bench_player (the same player and SDL backend without the dialog): the writer's
    lead over the play position, and its CPU;
  - klick, a peer metronome from Debian, live on a JACK server with the dummy
    driver (the same real-time pacing), its output recorded with jack_capture:
    the same onset and CPU figures. Skipped with a line saying why when klick,
    jackd or jack_capture is missing.

  /usr/bin/python3 bench/metrova/metrova_bench.py build [seconds=600] [bpm=120]
"""
import array
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "e2e", "metrova"))
import clicktrack  # noqa: E402
sys.path.insert(0, os.path.join(here, "..", "..", "tools", "xvfb"))
from harness import program, start_xvfb  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 600.0
BPM = int(sys.argv[3]) if len(sys.argv) > 3 else 120
TICK = os.sysconf("SC_CLK_TCK")
STARTS = 5
RESULTS = {}


class Screen:
    """Grabs the root window of an X display through Xlib, on one connection, to
    tell when the first frame of a window has been painted."""

    def __init__(self, display):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        self.root = x.XDefaultRootWindow(self.dpy)

    def colours(self, w=1024, h=768, step=7):
        """Distinct pixel values among every `step`-th pixel of the screen."""
        img = self.x.XGetImage(self.dpy, self.root, 0, 0, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not img:
            return 0
        data = ctypes.c_void_p.from_address(img + 16).value  # XImage: 4 ints, then char* data
        bpl = ctypes.c_int.from_address(img + 44).value  # bytes_per_line
        pixels = memoryview(ctypes.string_at(data, bpl * h)).cast("I")
        n = len(set(pixels[::step]))
        self.x.XFree(data)
        self.x.XFree(img)
        return n

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def onset_figures(name, starts, bpm, rate):
    first = starts[0]
    errs = [abs(s - first - k * rate * 60 // bpm) for k, s in enumerate(starts)]
    mean = sum(errs) / len(errs)
    print("%-8s clicks %6d   onset error max %d samples, mean %.3f samples" % (name, len(starts), max(errs), mean))
    RESULTS[name + " onset max"] = max(errs)
    RESULTS[name + " onset mean"] = mean


def read_wav_mono(path):
    with wave.open(path) as w:
        width, channels, frames = w.getsampwidth(), w.getnchannels(), w.readframes(w.getnframes())
    if width != 2:
        raise SystemExit("%s: %d-byte samples, 2 expected" % (path, width))
    return array.array("h", frames)[0::channels]


class Metrova:
    def __init__(self, root):
        self.root = root
        self.xvfb, self.display = start_xvfb()
        self.env = dict(os.environ, DISPLAY=self.display, XDG_CONFIG_HOME=os.path.join(root, "config"),
                        MINIWIN_MACHINE_REGISTRY=os.path.join(root, "machine.db"), SDL_AUDIODRIVER="disk",
                        SDL_DISKAUDIOFILE=os.path.join(root, "out.raw"))
        self.env.pop("MINIWIN_VIDEO", None)
        self.proc = None

    def xdo(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True)

    def launch(self):
        """Starts the program; returns the times from launch to its window mapped
        and to its first painted frame, in seconds."""
        subprocess.run([os.path.join(BUILD, "tools/regsvr/regsvr"), os.path.join(BUILD, "sonarix/libsonarix.so")],
                       env=self.env, check=True, stdout=subprocess.DEVNULL)
        screen = Screen(self.display)
        blank = screen.colours()
        t0 = time.time()
        self.proc = subprocess.Popen(program(os.path.join(BUILD, "mini/metrova/metrova")), env=self.env, cwd=self.root)
        self.launched = time.time()
        mapped = painted = None
        self.wid = None
        while (mapped is None or painted is None) and time.time() - t0 < 20:
            if painted is None and screen.colours() > blank + 2:
                painted = time.time() - t0
            if mapped is None:
                self.wid = (self.xdo("search", "--onlyvisible", "--name", "Metrova").stdout.split() or [None])[0]
                if self.wid is not None:
                    mapped = time.time() - t0
        screen.close()
        if self.wid is None or painted is None:
            raise SystemExit("metrova: no window within 20 s")
        return mapped, painted

    def quit(self):
        vals = dict(line.split("=", 1) for line in self.xdo("getwindowgeometry", "--shell", self.wid).stdout.split()
                    if "=" in line)
        self.xdo("mousemove", int(vals["X"]) + 200, int(vals["Y"]) + 15)
        self.xdo("key", "Escape")
        self.proc.wait(timeout=20)
        self.xvfb.terminate()
        self.xvfb.wait()

    def start(self):
        mapped, painted = self.launch()
        vals = dict(line.split("=", 1) for line in self.xdo("getwindowgeometry", "--shell", self.wid).stdout.split()
                    if "=" in line)
        # Keys reach the window under the pointer: the play button has the focus
        # first, the tempo box follows it.
        self.xdo("mousemove", int(vals["X"]) + 200, int(vals["Y"]) + 15)
        self.xdo("key", "--delay", "30", "Tab", "End", "BackSpace", "BackSpace", "BackSpace")
        self.xdo("type", "--delay", "30", BPM)
        self.xdo("key", "--delay", "30", "Return", "shift+Tab")
        time.sleep(0.3)
        return mapped, painted

    def play(self):
        self.c0, self.t0 = cpu_seconds(self.proc.pid), time.time()
        self.xdo("key", "space")

    def stop(self):
        c1, t1 = cpu_seconds(self.proc.pid), time.time()
        self.xdo("key", "space")
        cpu = 100 * (c1 - self.c0) / (t1 - self.t0)
        print("metrova  CPU while playing: %.2f %% of one core (%.1f s over %.0f s)" % (cpu, c1 - self.c0,
                                                                                        t1 - self.t0))
        RESULTS["metrova cpu %"] = cpu
        time.sleep(0.5)
        self.xdo("key", "Escape")
        self.proc.wait(timeout=20)
        self.xvfb.terminate()
        self.xvfb.wait()
        size = os.path.getsize(os.path.join(self.root, "out.raw"))
        print("metrova  the disk driver wrote %.1f s of sound in %.1f s" % (size / 4 / clicktrack.RATE,
                                                                          time.time() - self.launched))
        found = clicktrack.clicks(clicktrack.read_mono(os.path.join(self.root, "out.raw")))
        onset_figures("metrova", [s for s, _ in found], BPM, clicktrack.RATE)


class Klick:
    """klick live on a private JACK server (dummy driver at 44 100 Hz), its output
    port recorded by jack_capture for the length of the run."""

    def __init__(self, root):
        self.root = root
        self.ok = False
        missing = [p for p in ("klick", "jackd", "jack_capture") if not shutil.which(p)]
        if missing:
            print("klick    skipped: %s not installed (apt-get install klick jackd2 jack-capture)" % ", ".join(missing))
            return
        name = "metrova-bench-%d" % os.getpid()
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=name, JACK_NO_AUDIO_RESERVATION="1")
        self.jackd = subprocess.Popen(["jackd", "-n", name, "-d", "dummy", "-r", "44100", "-p", "1024"], env=self.env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.klick = None
        for _ in range(100):
            if subprocess.run(["jack_lsp"], env=self.env, capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        self.klick = subprocess.Popen(["klick", "-n", "bench_klick", "4/4", str(BPM)], env=self.env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if "bench_klick:out" in subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True).stdout:
                self.ok = True
                break
            time.sleep(0.1)
        if not self.ok:
            print("klick    skipped: its JACK port did not appear")
            self.close()

    def play(self):
        if not self.ok:
            return
        self.path = os.path.join(self.root, "klick.wav")
        self.c0 = cpu_seconds(self.klick.pid), cpu_seconds(self.jackd.pid)
        self.t0 = time.time()
        self.capture = subprocess.Popen(["jack_capture", "-f", "wav", "-b", "16", "-c", "1", "-p", "bench_klick:out",
                                         "-d", str(SECONDS), self.path], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

    def stop(self):
        if not self.ok:
            return
        self.capture.wait()
        c1, t1 = (cpu_seconds(self.klick.pid), cpu_seconds(self.jackd.pid)), time.time()
        own = 100 * (c1[0] - self.c0[0]) / (t1 - self.t0)
        server = 100 * (c1[1] - self.c0[1]) / (t1 - self.t0)
        print("klick    CPU while playing: %.2f %% of one core, its JACK server another %.2f %%" % (own, server))
        RESULTS["klick cpu %"] = own
        RESULTS["klick+jackd cpu %"] = own + server
        self.close()
        found = clicktrack.clicks(read_wav_mono(self.path))
        # The recording starts at an arbitrary point of the track: a click cut at
        # its start is not an onset.
        starts = [s for s, _ in found if s > 0]
        onset_figures("klick", starts, BPM, 44100)

    def close(self):
        for p in (self.klick, self.jackd):
            if p and p.poll() is None:
                p.terminate()
                p.wait()


def main():
    root = tempfile.mkdtemp(prefix="metrova-bench-")
    try:
        print("%d bpm, %.0f s, load average %s" % (BPM, SECONDS, load()), flush=True)
        # Start-up, from a fresh configuration each time: the first launches only
        # start and quit, the last one plays.
        starts = []
        for i in range(STARTS - 1):
            os.makedirs(os.path.join(root, "start%d" % i))
            m = Metrova(os.path.join(root, "start%d" % i))
            starts.append(m.launch())
            m.quit()
        metrova = Metrova(root)
        starts.append(metrova.start())
        mapped = sorted(a for a, _ in starts)
        painted = sorted(b for _, b in starts)
        print("metrova  start-up over %d launches: window mapped median %.0f ms (%.0f..%.0f), first frame painted "
              "median %.0f ms (%.0f..%.0f)" % (len(starts), 1000 * mapped[len(mapped) // 2], 1000 * mapped[0],
                                              1000 * mapped[-1], 1000 * painted[len(painted) // 2],
                                              1000 * painted[0], 1000 * painted[-1]), flush=True)
        klick = Klick(root)
        player = os.path.join(BUILD, "bench/audio/bench_player")
        bench = None
        if os.path.exists(player):
            env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="/dev/null")
            bench = subprocess.Popen([player, str(int(SECONDS))], env=env, stdout=subprocess.PIPE, text=True)
        else:
            print("player   skipped: %s not built" % player)
        metrova.play()
        klick.play()
        time.sleep(SECONDS)
        metrova.stop()
        klick.stop()
        if bench:
            out = bench.communicate()[0]
            print("".join("player   " + line + "\n" for line in out.splitlines()), end="")
        print("load average at the end %s" % load())
        if "klick cpu %" in RESULTS and "klick onset mean" in RESULTS:
            k = RESULTS["klick cpu %"]
            print("ratio    metrova CPU / klick CPU: %.2f (klick with its JACK server: %.2f)" %
                  (RESULTS["metrova cpu %"] / k, RESULTS["metrova cpu %"] / RESULTS["klick+jackd cpu %"]))
            m, k = RESULTS["metrova onset max"], RESULTS["klick onset max"]
            if m == k == 0:
                print("ratio    onset error: both on the exact grid (0 samples), no ratio")
            else:
                print("ratio    onset error max metrova / klick: %d / %d samples = %.2f" % (m, k, m / max(k, 1e-9)))
    finally:
        shutil.rmtree(root, ignore_errors=True)


main()
