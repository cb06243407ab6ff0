#!/usr/bin/python3
"""The programs' command line, on the built executables: --help and --version
answer and end with 0 before any display is opened, a wrong option or an argument
ends with 2 and says so on stderr, and the superuser is refused unless it passes
--allow-root. An ordinary user (here: an unprivileged user namespace, uid nobody)
is not refused.

    cmdline_test.py TONARO METROVA"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tools/xvfb"))
from harness import check, finish  # noqa: E402

PROGRAMS = {"tonaro": sys.argv[1], "metrova": sys.argv[2]}
VERSION = sys.argv[3]


def run(argv, **extra):
    # No display at all: what must answer without one does, and a start that gets
    # past the command line fails on the missing display instead of showing a window.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(extra)
    return subprocess.run(argv, env=env, capture_output=True, text=True, timeout=20)


def main():
    as_root = os.geteuid() == 0
    for name, exe in PROGRAMS.items():
        for option in ("--help", "-h"):
            r = run([exe, option])
            check(r.returncode == 0 and r.stdout.startswith(f"Usage: {name} [OPTION]...\n") and not r.stderr,
                  f"{name} {option}: usage on stdout, exit 0 ({r.returncode}, {r.stdout[:40]!r}, {r.stderr[:80]!r})")
            for documented in ("--help", "--version", "--allow-root"):
                check(documented in r.stdout, f"{name} {option} lists {documented}")
        r = run([exe, "--version"])
        check(r.returncode == 0 and r.stdout == f"{name} {VERSION}\n",
              f"{name} --version prints '{name} {VERSION}' and exits 0 ({r.returncode}, {r.stdout!r})")
        # Wrong input: the table of what is refused and how.
        for argv, said in ((["--bogus"], "unknown option '--bogus'"), (["-x"], "unknown option '-x'"),
                           (["--allow-root", "--helpme"], "unknown option '--helpme'"),
                           (["song.wav"], "unexpected argument 'song.wav'")):
            r = run([exe, *argv])
            check(r.returncode == 2 and said in r.stderr and f"Try '{name} --help'" in r.stderr and not r.stdout,
                  f"{name} {' '.join(argv)}: exit 2 and says {said!r} on stderr ({r.returncode}, {r.stderr!r})")
        if as_root:
            r = run([exe])
            check(r.returncode == 1 and "refusing to run as root" in r.stderr and "--allow-root" in r.stderr,
                  f"{name} as root without --allow-root refuses, naming the option ({r.returncode}, {r.stderr!r})")
            # The environment cannot stand in for the option.
            r = run([exe], ALLOW_ROOT="1", MINI_ALLOW_ROOT="1", SUDO_USER="musician")
            check(r.returncode == 1 and "refusing to run as root" in r.stderr,
                  f"{name} as root is refused whatever the environment holds ({r.returncode})")
            r = run([exe, "--allow-root"])
            check("refusing" not in r.stderr and "display" in r.stderr.lower(),
                  f"{name} --allow-root gets past the check to the display ({r.returncode}, {r.stderr.strip()!r})")
        unprivileged = ["unshare", "--user"] if as_root else []
        probe = subprocess.run([*unprivileged, "id", "-u"], capture_output=True, text=True)
        if probe.returncode == 0 and probe.stdout.strip() != "0":
            r = run([*unprivileged, exe])
            check("refusing" not in r.stderr and "display" in r.stderr.lower(),
                  f"{name} as uid {probe.stdout.strip()} is not refused ({r.returncode}, {r.stderr.strip()!r})")
        else:
            print(f"skip {name} as an ordinary user: no unprivileged user namespace here")
    return finish()


if __name__ == "__main__":
    sys.exit(main())
