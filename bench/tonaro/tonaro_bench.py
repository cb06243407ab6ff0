#!/usr/bin/python3
"""Figures of the tuner, measured in one run on a private Xvfb:

  - reaction: from a note's onset in the input to the right note and lamp on screen;
  - CPU (user + system, % of one core) and memory (VmRSS, VmHWM) while listening;
  - start-up: from launching the program to its first complete frame;
  - the same start-up, CPU and memory figures for lingot, a peer tuner from Debian,
    fed the same signal through the same private PulseAudio server as tonaro.

  /usr/bin/python3 bench/tonaro/tonaro_bench.py BUILD [--short] [--shots=DIR]

--short plays three onsets, listens 4 s per phase and starts each program twice;
the default plays fifteen onsets, listens 20 s per phase and starts each program
five times (after one start that is not counted). --shots saves, as PNG files,
each program's first frame and its window during the held note and the silence.

How the onset is timed. SDL's disk driver is the microphone: its capture thread
sleeps one period (512 frames), reads the next period from SDL_DISKAUDIOFILEIN
through stdio and hands it to the program at once. stdio reads the file in blocks
(4096 bytes on common file systems), so the file offset of that descriptor, polled in
/proc/PID/fdinfo, moves past a block boundary at the moment the period that starts
there is delivered. Every onset is placed on a boundary of both (their least
common multiple), so the poll that first sees the offset past the onset dates the
onset's delivery. The silences before the onsets differ by whole blocks, spreading
the onsets over the phases of the tuner's 100 ms analysis cycle. The same loop reads the window's note label and lamps with
XGetImage; both ends are taken as the middle of the poll interval in which they
changed, so each figure is good to about one poll period (printed). The driver's
own pace (11 ms per 11.6 ms period) does not enter: the offsets are observed.
"""
import array
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "../../tools/xvfb"))
import harness  # noqa: E402
import xshot  # noqa: E402
from proc_stats import memory_kib  # noqa: E402

args = [a for a in sys.argv[1:] if not a.startswith("--")]
SHORT = "--short" in sys.argv[1:]
SHOTS = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--shots=")), None)
BUILD = os.path.abspath(args[0] if args else "build")
TONARO = os.path.join(BUILD, "mini/tonaro/tonaro")
ROUNDS = 1 if SHORT else 5
LISTEN_S = 4.0 if SHORT else 20.0
STARTS = 2 if SHORT else 5
TICK = os.sysconf("SC_CLK_TCK")
RATE = 44100
UNIT = 65536  # bytes (0.743 s): the length of notes and silences is counted in these
PERIOD_BYTES = 1024  # what SDL's disk driver reads at a time: 512 frames of 16 bits
ROOT_COLOUR = (255, 0, 255)

# The display panel's place in the window and, within it, the note label's box and
# points in the lower part of the lamps (as the end-to-end test reads them).
PANEL = (5, 48)
NOTE_LABEL = (106, 9, 183, 25)
LAMPS = {"Center": (144, 84), "Sharp2": (205, 84)}
GRAB = (100, 5, 115, 88)  # panel-relative x, y, width, height read on every poll

NOTES = [
    ("A4 440 Hz with overtones", 440.0, (1.0, 0.5, 0.25), "A4", "Center"),
    ("E2 82.41 Hz, low guitar string", 82.407, (1.0, 0.8, 0.5, 0.3), "E2", "Center"),
    ("A5 ten cents sharp", 880.0 * 2 ** (10 / 1200), (1.0, 0.3), "A5", "Sharp2"),
]
HELD = NOTES[1]  # the note the CPU figures listen to: inside both tuners' default range


def tone(hertz, nbytes, harmonics):
    n = nbytes // 2
    scale = 12000 / sum(harmonics)
    w = [2 * math.pi * hertz * (k + 1) / RATE for k in range(len(harmonics))]
    return array.array("h", (int(scale * sum(a * math.sin(wk * i) for a, wk in zip(harmonics, w)))
                             for i in range(n))).tobytes()


def silence(nbytes):
    return bytes(nbytes)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def save_shot(name, raw, w, h):
    if SHOTS and raw and shutil.which("convert"):
        os.makedirs(SHOTS, exist_ok=True)
        subprocess.run(["convert", "-size", "%dx%d" % (w, h), "-depth", "8", "bgra:-", "-alpha", "off",
                        os.path.join(SHOTS, name + ".png")], input=raw)


def window_shot(scr, win):
    _, x, y, w, h = win
    return scr.grab(x, y, w, h)


def first_frame(scr, cmd, env, cwd, timeout=30.0):
    """Launches cmd and returns (process, seconds to its first frame, window): the
    first viewable top-level window of which at most a tenth of the pixels still
    show the root's colour (an unpainted window shows what lay under it)."""
    t0 = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while time.monotonic() - t0 < timeout and proc.poll() is None:
        for win in scr.toplevels():
            _, x, y, w, h = win
            raw = scr.grab(x, y, w, h)
            if raw and xshot.share_of(raw, ROOT_COLOUR) <= 0.1:
                seconds = time.monotonic() - t0
                save_shot("first-frame-" + os.path.basename(cmd[0]), raw, w, h)
                return proc, seconds, win
        time.sleep(0.001)
    return proc, None, None


def wait_no_windows(scr):
    for _ in range(500):
        if not scr.toplevels():
            return
        time.sleep(0.01)


def startups(scr, programs):
    """Seconds to the first frame of each program (name, command, environment,
    directory) over STARTS launches, after one that is not counted. The programs
    take turns, so that a machine busy with other work weighs on all of them alike."""
    times = {name: [] for name, *_ in programs}
    for run in range(STARTS + 1):
        for name, cmd, env, cwd in programs:
            if times[name] is None:
                continue
            proc, seconds, _ = first_frame(scr, cmd, env, cwd)
            time.sleep(0.3)
            harness.stop(proc, 10)
            wait_no_windows(scr)
            if seconds is None:
                print("%s: no frame within 30 s" % name)
                times[name] = None
            elif run:
                times[name].append(seconds)
    return times


class InputOffset:
    """The read offset of the process's descriptor on one file, from /proc."""

    def __init__(self, pid, path):
        self.pid, self.path, self.fd = pid, path, None

    def get(self):
        if self.fd is None:
            try:
                for n in os.listdir("/proc/%d/fd" % self.pid):
                    try:
                        if os.readlink("/proc/%d/fd/%s" % (self.pid, n)) == self.path:
                            self.fd = n
                    except OSError:
                        pass
            except OSError:
                return None
            if self.fd is None:
                return None
        try:
            with open("/proc/%d/fdinfo/%s" % (self.pid, self.fd)) as f:
                return int(f.readline().split()[1])
        except (OSError, ValueError, IndexError):
            self.fd = None  # closed (the device is opened once to probe it); look again
            return None

    def wait_past(self, offset, proc, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end and proc.poll() is None:
            pos = self.get()
            if pos is not None and pos > offset:
                return True
            time.sleep(0.01)
        return False


def ocr(raw, w, h):
    """The text of a label picture (B, G, R, pad rows), or None without the tools."""
    if not (shutil.which("convert") and shutil.which("tesseract")):
        return None
    png = subprocess.run(["convert", "-size", "%dx%d" % (w, h), "-depth", "8", "bgra:-", "-alpha", "off", "-resize",
                          "400%", "-colorspace", "Gray", "-threshold", "60%", "-bordercolor", "white", "-border", "20",
                          "png:-"], input=raw, capture_output=True).stdout
    out = subprocess.run(["tesseract", "stdin", "stdout", "--psm", "7", "-c",
                          "tessedit_char_whitelist=ABCDEFG#b0123456789-"], input=png, capture_output=True).stdout
    return out.decode().strip()


def lamp_lit(name, rgb):
    """A lit side lamp is bright red, a lit centre bright green."""
    r, g, _ = rgb
    return g > 200 and r < 100 if name == "Center" else r > 200 and g < 100


def crop(raw, w, x, y, cw, ch):
    return b"".join(raw[4 * ((y + r) * w + x):4 * ((y + r) * w + x + cw)] for r in range(ch))


def run_tonaro_disk(scr, env, root):
    """One tonaro process on the disk driver: the onsets, then a held note and
    silence for the CPU figures. Returns the figures as a dict."""
    # The onsets start where stdio starts a read and SDL a period; a shift of k
    # blocks (k * 46 ms for 4096-byte blocks) moves each onset to another phase of
    # the analysis cycle.
    block = math.lcm(os.stat(root).st_blksize, PERIOD_BYTES)
    data, onsets = [], []
    data.append(silence(2 * UNIT))
    offset = 2 * UNIT
    for k in range(ROUNDS * len(NOTES)):
        note = NOTES[k % len(NOTES)]
        gap = 2 * UNIT + (k * 5 % 11) * block
        data.append(silence(gap))
        offset += gap
        onsets.append((offset, offset + 2 * UNIT, note))
        data.append(tone(note[1], 2 * UNIT, note[2]))
        offset += 2 * UNIT
    data.append(silence(2 * UNIT))
    offset += 2 * UNIT
    listen_units = int(math.ceil((LISTEN_S + 1.0) * RATE * 2 / UNIT))
    held = (offset, offset + listen_units * UNIT)
    data.append(tone(HELD[1], listen_units * UNIT, HELD[2]))
    offset += listen_units * UNIT
    quiet = (offset, offset + listen_units * UNIT)
    data.append(silence(listen_units * UNIT + 4 * UNIT))
    path = os.path.join(root, "in.raw")
    with open(path, "wb") as f:
        f.write(b"".join(data))
    del data

    env = dict(env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILEIN=path, SDL_DISKAUDIOFILE=os.devnull)
    proc, started, win = first_frame(scr, harness.program(TONARO), env, BUILD)
    if started is None:
        harness.stop(proc, 10)
        raise SystemExit("tonaro showed no window")
    _, wx, wy, _, _ = win
    gx, gy, gw, gh = wx + PANEL[0] + GRAB[0], wy + PANEL[1] + GRAB[1], GRAB[2], GRAB[3]
    lx, ly = NOTE_LABEL[0] - GRAB[0], NOTE_LABEL[1] - GRAB[1]
    lw, lh = NOTE_LABEL[2] - NOTE_LABEL[0], NOTE_LABEL[3] - NOTE_LABEL[1]
    lamps = {k: (x - GRAB[0], y - GRAB[1]) for k, (x, y) in LAMPS.items()}
    offset_of = InputOffset(proc.pid, path)
    result = {}
    try:
        # Poll the input offset and the panel together through the onsets.
        obs = []
        end = onsets[-1][1]
        t_end = time.monotonic() + 60 + 4 * len(onsets)
        pos = None
        while time.monotonic() < t_end and proc.poll() is None:
            pos = offset_of.get()
            raw = scr.grab(gx, gy, gw, gh)
            t = time.monotonic()
            if pos is not None and raw:
                label = crop(raw, gw, lx, ly, lw, lh)
                lit = tuple(k for k, (x, y) in lamps.items() if lamp_lit(k, xshot.pixel(raw, gw, x, y)))
                obs.append((t, pos, zlib.crc32(label), lit, label))
                if pos > end:
                    break
            time.sleep(0.001)
        periods = [b[0] - a[0] for a, b in zip(obs, obs[1:])]
        result["poll"] = (statistics.median(periods), max(periods)) if periods else (0, 0)
        reactions = []
        for start, stop_at, note in onsets:
            i_on = next((i for i, o in enumerate(obs) if o[1] > start), None)
            i_set = next((i for i, o in enumerate(obs) if o[1] > stop_at), None)
            if not i_on or not i_set:
                reactions.append((note, None, "not observed", 0, 0))
                continue
            settled = obs[i_set - 1]
            shown = ocr(settled[4], lw, lh)
            if note[4] not in settled[3] or (shown is not None and shown != note[3]):
                reactions.append((note, None, "settled on %r, lamps %s" % (shown, settled[3] or "none"), 0, 0))
                continue
            t_on = (obs[i_on - 1][0] + obs[i_on][0]) / 2
            i_ok = next((i for i in range(i_on, i_set) if obs[i][2] == settled[2] and note[4] in obs[i][3]), None)
            t_ok = (obs[i_ok - 1][0] + obs[i_ok][0]) / 2
            # Each end lies within its poll interval: half of each is the error bound.
            bound = (obs[i_on][0] - obs[i_on - 1][0] + obs[i_ok][0] - obs[i_ok - 1][0]) / 2
            # Any other note label shown between the onset and the right reading.
            idle = obs[i_on - 1][2]
            wrong = len({o[2] for o in obs[i_on:i_ok]} - {idle, settled[2]})
            reactions.append((note, t_ok - t_on, shown, bound, wrong))
        result["reactions"] = reactions
        del obs

        # CPU and memory, listening to the held note and then to silence.
        for key, (a, b) in (("held", held), ("quiet", quiet)):
            offset_of.wait_past(a + UNIT, proc, 60)
            c0, t0 = cpu_seconds(proc.pid), time.monotonic()
            time.sleep(LISTEN_S)
            c1, t1 = cpu_seconds(proc.pid), time.monotonic()
            result[key] = 100 * (c1 - c0) / (t1 - t0)
            if key == "held":
                result["memory"] = memory_kib(proc.pid)
    finally:
        harness.stop(proc, 10)
        wait_no_windows(scr)
    return result


class PulseServer:
    """A private PulseAudio server whose default source ("mic") is the monitor of a
    mono null sink, remapped into a source of its own (SDL lists no monitors as
    capture devices): what paplay plays into the sink is what the tuners hear, at
    the pace of the server's clock."""

    def __init__(self, root, env):
        self.sock = os.path.join(root, "pulse.sock")
        run = os.path.join(root, "run")
        os.makedirs(run, mode=0o700, exist_ok=True)
        self.env = dict(env, PULSE_SERVER="unix:" + self.sock, XDG_RUNTIME_DIR=run)
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-F", "/dev/null",
             "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % self.sock,
             "-L", "module-null-sink sink_name=feed rate=%d channels=1 format=s16le" % RATE,
             "-L", "module-remap-source master=feed.monitor source_name=mic channels=1"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if subprocess.run(["pactl", "set-default-source", "mic"], env=self.env,
                              capture_output=True).returncode == 0:
                return
            time.sleep(0.1)
        self.close()
        raise RuntimeError("the private PulseAudio server did not start")

    def play(self, path):
        return subprocess.Popen(["paplay", "-d", "feed", "--raw", "--rate=%d" % RATE, "--channels=1",
                                 "--format=s16le", path], env=self.env)

    def close(self):
        harness.stop(self.proc, 10)


def listen_pulse(scr, pulse, cmd, env, cwd, note_path):
    """CPU and memory of one program fed through the private server: a held note,
    then silence. Returns (held %, quiet %, (VmRSS, VmHWM) KiB, whether the
    window looked different during the note than during the silence)."""
    proc, started, win = first_frame(scr, cmd, env, cwd)
    name = os.path.basename(cmd[0])
    try:
        if started is None:
            return None
        time.sleep(1.5)
        player = pulse.play(note_path)
        time.sleep(1.0)
        c0, t0 = cpu_seconds(proc.pid), time.monotonic()
        time.sleep(LISTEN_S)
        c1, t1 = cpu_seconds(proc.pid), time.monotonic()
        memory = memory_kib(proc.pid)
        during_note = window_shot(scr, win)
        player.wait()
        time.sleep(1.0)
        c2, t2 = cpu_seconds(proc.pid), time.monotonic()
        time.sleep(LISTEN_S)
        c3, t3 = cpu_seconds(proc.pid), time.monotonic()
        during_silence = window_shot(scr, win)
        save_shot("note-" + name, during_note, win[3], win[4])
        save_shot("silence-" + name, during_silence, win[3], win[4])
        return (100 * (c1 - c0) / (t1 - t0), 100 * (c3 - c2) / (t3 - t2), memory,
                during_note != during_silence)
    finally:
        harness.stop(proc, 10)
        wait_no_windows(scr)


def lingot_config(home):
    """Lingot's defaults, with PulseAudio for its input and its first-start
    greeting already seen."""
    conf = os.path.join(home, ".config", "lingot")
    os.makedirs(conf, exist_ok=True)
    version = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "lingot"], capture_output=True,
                             text=True).stdout.split("-")[0] or "1.1.1"
    scale = {n: 100.0 * i for i, n in enumerate(["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"])}
    scale["C"] = "1/1"
    with open(os.path.join(conf, "lingot.conf"), "w") as f:
        json.dump({"VERSION": version, "AUDIO_SYSTEM": "PulseAudio", "ROOT_FREQUENCY_ERROR": 0.0, "FFT_SIZE": 512,
                   "TEMPORAL_WINDOW": 0.3, "MIN_SNR": 20.0, "CALCULATION_RATE": 15.0,
                   "MINIMUM_FREQUENCY": 82.407, "MAXIMUM_FREQUENCY": 329.6276,
                   "AUDIO_DEV.OSS": "default", "AUDIO_DEV.ALSA": "default", "AUDIO_DEV.PulseAudio": "default",
                   "AUDIO_DEV.JACK": "default",
                   "SCALE": {"NAME": "Default equal-tempered scale", "BASE_FREQUENCY": 261.625565, "NOTES": scale}},
                  f, indent=2)
    with open(os.path.join(conf, "ui-settings.json"), "w") as f:
        json.dump({"appVersion": version}, f)


def ratio(ours, theirs):
    if not ours or not theirs:
        return "-"
    return "%.2f x" % (ours / theirs)


def main():
    if not os.path.exists(TONARO):
        raise SystemExit("no tuner at %s: build the tonaro, regsvr and sonarix targets first" % TONARO)
    root = tempfile.mkdtemp(prefix="tonaro-bench-")
    xvfb, display = harness.start_xvfb()
    scr = pulse = None
    ours_pa = peer = None
    try:
        scr = xshot.Screen(display)
        scr.set_root_colour(ROOT_COLOUR[0] << 16 | ROOT_COLOUR[1] << 8 | ROOT_COLOUR[2])
        scr.park_pointer()
        env = dict(os.environ, DISPLAY=display, HOME=root, XDG_CONFIG_HOME=os.path.join(root, ".config"),
                   XDG_CACHE_HOME=os.path.join(root, ".cache"),
                   MINIWIN_MACHINE_REGISTRY=os.path.join(root, "machine.db"))
        for name in ("MINIWIN_VIDEO", "PULSE_SERVER", "SDL_AUDIODRIVER"):
            env.pop(name, None)
        subprocess.run([os.path.join(BUILD, "tools/regsvr/regsvr"), os.path.join(BUILD, "sonarix/libsonarix.so")],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        print("tonaro bench, %s run: %d onsets, %.0f s per listening phase, %d starts per program" %
              ("short" if SHORT else "full", ROUNDS * len(NOTES), LISTEN_S, STARTS), flush=True)

        programs = [("tonaro, disk driver", harness.program(TONARO), dict(env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILEIN="/dev/zero",
                                                          SDL_DISKAUDIOFILE=os.devnull), BUILD)]
        if not (shutil.which("pulseaudio") and shutil.which("paplay") and shutil.which("pactl")):
            print("pulseaudio or pulseaudio-utils not installed: the figures beside lingot are skipped "
                  "(apt-get install pulseaudio pulseaudio-utils lingot)")
        else:
            pulse = PulseServer(root, env)
            tonaro_pa = dict(pulse.env, SDL_AUDIODRIVER="pulseaudio")
            programs.append(("tonaro", harness.program(TONARO), tonaro_pa, BUILD))
            if not shutil.which("lingot"):
                print("lingot not installed: the peer's figures are skipped (apt-get install lingot)")
            else:
                lingot_config(root)
                programs.append(("lingot", ["lingot"], pulse.env, root))
        start = startups(scr, programs)

        disk = run_tonaro_disk(scr, env, root)

        if pulse:
            note_path = os.path.join(root, "held.raw")
            with open(note_path, "wb") as f:
                f.write(tone(HELD[1], int((LISTEN_S + 2.0) * RATE) * 2, HELD[2]))
            ours_pa = listen_pulse(scr, pulse, harness.program(TONARO), tonaro_pa, BUILD, note_path)
            if "lingot" in start:
                peer = listen_pulse(scr, pulse, ["lingot"], pulse.env, root, note_path)
    finally:
        if pulse:
            pulse.close()
        if scr:
            scr.close()
        harness.stop(xvfb)
        shutil.rmtree(root, ignore_errors=True)

    print()
    print("Reaction, onset in the input -> right note and lamp on screen (SDL disk driver):")
    by_note = {}
    for note, seconds, shown, *_ in disk["reactions"]:
        if seconds is None:
            print("  %-32s NOT READ RIGHT: %s" % (note[0], shown))
        by_note.setdefault(note[0], []).append(seconds)
    every = []
    for note in NOTES:
        got = [x for x in by_note.get(note[0], []) if x is not None]
        every += got
        if got:
            print("  %-32s -> %-3s %-6s  median %4.0f ms  worst %4.0f ms  (%d onsets)" %
                  (note[0], note[3], note[4], 1000 * statistics.median(got), 1000 * max(got), len(got)))
    if every:
        print("  %-32s                median %4.0f ms  worst %4.0f ms  (%d onsets)" %
              ("all", 1000 * statistics.median(every), 1000 * max(every), len(every)))
    bounds = [r[3] for r in disk["reactions"] if r[1] is not None]
    wrong = sum(1 for r in disk["reactions"] if r[4])
    print("  onsets at which another note showed before the right one: %d of %d" % (wrong, len(disk["reactions"])))
    print("  poll period median %.1f ms; each figure is good to +-%.1f ms at worst (+-%.1f ms median)" %
          (1000 * disk["poll"][0], 1000 * max(bounds, default=0), 1000 * statistics.median(bounds or [0])))
    print()

    def cell(value, fmt):
        return fmt % value if value is not None else "-"

    def med(name):
        return 1000 * statistics.median(start[name]) if start.get(name) else None

    def worst(name):
        return 1000 * max(start[name]) if start.get(name) else None

    rows = [("start-up to first frame, median", med("tonaro"), med("lingot"), "%.0f ms"),
            ("start-up to first frame, worst", worst("tonaro"), worst("lingot"), "%.0f ms"),
            ("CPU listening to %s" % HELD[3], ours_pa and ours_pa[0], peer and peer[0], "%.2f %%"),
            ("CPU listening to silence", ours_pa and ours_pa[1], peer and peer[1], "%.2f %%"),
            ("VmRSS while listening", ours_pa and ours_pa[2][0] / 1024, peer and peer[2][0] / 1024, "%.1f MiB"),
            ("VmHWM (peak resident)", ours_pa and ours_pa[2][1] / 1024, peer and peer[2][1] / 1024, "%.1f MiB")]
    heard = ["-" if r is None else ("yes" if r[3] else "NO") for r in (ours_pa, peer)]
    print("Through the private PulseAudio server (the same input for both; CPU in % of one core):")
    print("  %-34s %12s %12s %14s" % ("", "tonaro", "lingot", "tonaro/lingot"))
    for name, ours, theirs, fmt in rows:
        print("  %-34s %12s %12s %14s" % (name, cell(ours, fmt), cell(theirs, fmt), ratio(ours, theirs)))
    print("  %-34s %12s %12s" % ("window showed the note", heard[0], heard[1]))
    print()
    print("tonaro on the SDL disk driver:")
    name = "tonaro, disk driver"
    print("  start-up to first frame    median %s, worst %s" % (cell(med(name), "%.0f ms"), cell(worst(name), "%.0f ms")))
    print("  CPU listening to %s       %.2f %% of one core" % (HELD[3], disk["held"]))
    print("  CPU listening to silence   %.2f %% of one core" % disk["quiet"])
    print("  VmRSS %.1f MiB, VmHWM %.1f MiB" % (disk["memory"][0] / 1024, disk["memory"][1] / 1024))
    if not every or len(every) < len(disk["reactions"]) or (ours_pa and not ours_pa[3]):
        sys.exit(1)


main()
