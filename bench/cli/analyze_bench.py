#!/usr/bin/python3
"""`sonarix-cli analyze` beside `aubiopitch -p yinfft -B 4096 -H 4096` on one 10-minute file.

Usage: /usr/bin/python3 bench/cli/analyze_bench.py BUILD_DIR [RUNS] [BEFORE_BUILD_DIR]

Renders a 10-minute recording (16-bit mono, 44 100 Hz: plucked notes with harmonics,
a little noise, short gaps) into a private temporary folder, registers the build's
component in a private registry there, then runs the two commands in pairs, in
alternating order, RUNS times (default 5). Both write their readings (one per
4096-sample block) to a file in that folder. For each it reports the median wall
time, the real-time factor (seconds of audio analysed per second of wall time), the
median CPU time and the peak resident memory (both from /usr/bin/time), then the
ratio of the two (wall and CPU), as the ratio of the medians and as the median of
the ratios within each round. With BEFORE_BUILD_DIR (another build, e.g. of the
previous commit) its `sonarix-cli analyze` joins each round too, registered in a
registry of its own, and the order of the three rotates from round to round.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

RATE = 44100
SECONDS = 600


def render(path):
    rng = np.random.default_rng(7)
    out = np.empty(RATE * SECONDS, dtype=np.float64)
    note_len = 2 * RATE
    t = np.arange(note_len) / RATE
    for start in range(0, out.size, note_len):
        midi = rng.integers(28, 96)  # E1 to C7
        f0 = 440.0 * 2 ** ((midi - 69) / 12)
        s = np.zeros(note_len)
        for h in range(1, 9):
            if h * f0 < RATE / 2:
                s += np.sin(2 * np.pi * h * f0 * t + rng.uniform(0, 2 * np.pi)) / h
        s *= np.exp(-t * 1.5) * 9000
        s[int(1.7 * RATE):] = 0  # a short gap before the next note
        s += rng.normal(0, 30, note_len)
        n = min(note_len, out.size - start)
        out[start:start + n] = s[:n]
    pcm = np.clip(np.round(out), -32768, 32767).astype('<i2').tobytes()
    with open(path, 'wb') as f:
        f.write(b'RIFF' + (36 + len(pcm)).to_bytes(4, 'little') + b'WAVEfmt ' + (16).to_bytes(4, 'little'))
        f.write((1).to_bytes(2, 'little') + (1).to_bytes(2, 'little') + RATE.to_bytes(4, 'little'))
        f.write((2 * RATE).to_bytes(4, 'little') + (2).to_bytes(2, 'little') + (16).to_bytes(2, 'little'))
        f.write(b'data' + len(pcm).to_bytes(4, 'little') + pcm)


def run(cmd, out_path, env):
    # /usr/bin/time measures the command alone: a child forked from this process would
    # report this process's own peak (the rendered recording) as its peak.
    times = out_path + '.time'
    with open(out_path, 'wb') as out:
        t0 = time.perf_counter()
        p = subprocess.run(['/usr/bin/time', '-f', '%U %S %M', '-o', times] + cmd, stdout=out,
                           stderr=subprocess.PIPE, env=env)
        wall = time.perf_counter() - t0
    if p.returncode != 0:
        sys.exit(f'{cmd[0]} failed: {p.stderr.decode(errors="replace").strip()}')
    with open(times) as f:
        user, system, kb = f.read().split()[-3:]
    return wall, float(user) + float(system), int(kb) / 1024.0


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    before = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    aubio = shutil.which('aubiopitch')
    if not aubio:
        sys.exit('aubiopitch is missing (Debian package aubio-tools)')
    with tempfile.TemporaryDirectory(prefix='cli_bench.') as tmp:
        def registered(tree, name):
            # Each build's component in a private registry of its own.
            env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(tmp, name, 'config'),
                       MINIWIN_MACHINE_REGISTRY=os.path.join(tmp, name, 'machine.db'))
            os.makedirs(os.path.join(tmp, name))
            subprocess.run([os.path.join(tree, 'tools/regsvr/regsvr'), os.path.join(tree, 'sonarix/libsonarix.so')],
                           env=env, check=True, stdout=subprocess.DEVNULL)
            return env
        wav = os.path.join(tmp, 'ten_minutes.wav')
        render(wav)
        cmds = {'sonarix-cli analyze': ([os.path.join(build, 'sonarix/sonarix-cli'), 'analyze', wav],
                                        registered(build, 'now'))}
        if before:
            cmds['analyze, before'] = ([os.path.join(before, 'sonarix/sonarix-cli'), 'analyze', wav],
                                       registered(before, 'before'))
        cmds['aubiopitch yinfft'] = ([aubio, '-i', wav, '-p', 'yinfft', '-B', '4096', '-H', '4096'], dict(os.environ))
        figures = {name: [] for name in cmds}
        names = list(cmds)
        for i in range(runs):
            order = names[i % len(names):] + names[:i % len(names)] if before else (
                names if i % 2 == 0 else list(reversed(names)))
            for name in order:
                cmd, env = cmds[name]
                figures[name].append(run(cmd, os.path.join(tmp, 'readings.txt'), env))
        print(f'{SECONDS} s of audio, 4096-sample blocks, median of {runs} rounds')
        print(f'{"":22} {"wall s":>8} {"x real time":>12} {"CPU s":>8} {"peak MB":>8}')
        med = {}
        for name, rows in figures.items():
            wall = statistics.median(r[0] for r in rows)
            cpu = statistics.median(r[1] for r in rows)
            rss = max(r[2] for r in rows)
            med[name] = (wall, cpu)
            print(f'{name:22} {wall:8.3f} {SECONDS / wall:12.0f} {cpu:8.3f} {rss:8.1f}')
        peer = 'aubiopitch yinfft'
        for name in names:
            if name == peer:
                continue
            paired = [statistics.median(figures[peer][i][k] / figures[name][i][k] for i in range(runs)) for k in (0, 1)]
            print(f'{name} speed against aubiopitch: {med[peer][0] / med[name][0]:.2f}x (wall), '
                  f'{med[peer][1] / med[name][1]:.2f}x (CPU); median of the rounds\' ratios '
                  f'{paired[0]:.2f}x (wall), {paired[1]:.2f}x (CPU)')


if __name__ == '__main__':
    main()
