#!/usr/bin/python3
"""Runs the showcase's tuner path into a temporary folder and checks what a user
gets from it: one printed reading of the flute's A4 and the screenshot it names,
a PNG of the tuner's window."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SHOWCASE, TONARO, REGSVR, SONARIX = sys.argv[1:5]
WINDOW = (299, 154)  # the tuner's window at its design size


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def main():
    out = tempfile.mkdtemp(prefix="showcase-test-")
    try:
        r = subprocess.run([sys.executable, SHOWCASE, "tonaro", "--out", out, "--tonaro", TONARO, "--regsvr", REGSVR,
                            "--sonarix", SONARIX], capture_output=True, text=True, timeout=100)
        print(r.stdout + r.stderr)
        failures = []
        if r.returncode != 0:
            failures.append(f"the showcase ended with {r.returncode}")
        reading = re.search(r"read (\S+) at (\d+) Hz", r.stdout)
        if not reading or reading.group(1) != "A4" or not 435 <= int(reading.group(2)) <= 445:
            failures.append(f"a reading of A4 near 440 Hz is printed: {reading and reading.group(0)}")
        shot = re.search(r"Screenshot of the reading \(\d+ x \d+\): (\S+)", r.stdout)
        path = shot.group(1) if shot else ""
        if os.path.dirname(path) != out or not os.path.isfile(path):
            failures.append(f"the printed screenshot is in the output folder: {path!r}")
        elif png_size(path) != WINDOW:
            failures.append(f"the screenshot is a PNG of the window: {png_size(path)}")
        for f in failures:
            print("FAIL " + f)
        return 1 if failures else 0
    finally:
        shutil.rmtree(out, ignore_errors=True)


sys.exit(main())
