#!/usr/bin/python3
"""Installs the build into a temporary prefix, checks the desktop files, starts both
programs the way their desktop entries do (from the entry's Path, with its Exec)
under a private Xvfb with a fresh home, and uninstalls.

    install_e2e_test.py BUILD_DIR

Tonaro, fed a 440 Hz tone by SDL's disk driver, must light its centre lamp (the
component was found through the machine-wide registration alone), have mapped the
display font from the prefix, and hand the help page for its dialog to xdg-open
(the help file was found beside the real executable); run as root, it starts no
browser and names the page in a message box instead. Metrova must play clicks and
open its help page too. After the uninstall target nothing is left in the prefix,
and the settings the programs wrote in the home folder are still there."""
import configparser
import glob
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "xvfb"))
import harness  # noqa: E402
from harness import check, start_xvfb  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])

# The tuner's centre lamp, at its design size: dialog client to panel, panel to lamp.
PANEL = (5, 48)
CENTER_LAMP = (144, 84)


def xdo(env, *args):
    return harness.xdo(env, *args, check_rc=False).stdout


def find_window(env, name):
    return harness.find_window(env, name, visible=True)


def origin(env, wid):
    return harness.geometry(env, wid)[:2]


def pixel(env, x, y):
    return harness.rgb(harness.pixel(env, x, y))


def tone(path, hertz=440.0, seconds=20.0):
    harness.render_tone(path, hertz, seconds)


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    return parser["Desktop Entry"]


def launch(entry, env):
    """Starts a desktop entry as a launcher does: in its Path, with its Exec."""
    argv = shlex.split(entry["Exec"])
    return subprocess.Popen(harness.program(argv[0], *argv[1:]), cwd=entry["Path"], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)


def help_opened(log, page, timeout=5.0):
    """The page xdg-open was given, and whether it existed when it was."""
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(log):
            lines = open(log).read().split("\n")
            if len(lines) >= 2 and lines[0]:
                return lines[0].endswith("/" + page), lines[1] == "exists", lines[0]
        time.sleep(0.1)
    return False, False, None


def f1_help(env, wid, work, program, page):
    """F1 hands the help page to xdg-open. Run as root (as the tests are), the
    program starts no browser: a message box names the page to open by hand, and is
    answered here, the pointer on it (keys go to the window under the pointer).
    True when it has closed the program."""
    log = os.path.join(work, "xdg-open.log")
    xdo(env, "key", "F1")
    if os.geteuid() != 0:
        right_page, existed, url = help_opened(log, page)
        check(right_page and existed, f"F1 in {program} opens its help page ({url})")
        return False
    box = None
    for _ in range(50):
        others = [w for w in xdo(env, "search", "--onlyvisible", "--name", ".").split() if w != wid]
        if others:
            box = others[0]
            break
        time.sleep(0.1)
    time.sleep(0.5)
    check(box is not None and not os.path.exists(log),
          f"F1 in {program} as root starts no browser and shows a message box instead")
    if box:
        bx, by, bw, bh = harness.geometry(env, box)
        xdo(env, "mousemove", bx + bw // 2, by + bh // 2)
        xdo(env, "key", "Return")
        time.sleep(0.5)
    # Without a window manager the keyboard does not come back to the dialog after a
    # message box, so it is closed with its close button rather than Escape.
    x, y, w, h = harness.geometry(env, wid)
    xdo(env, "mousemove", x + w - 17 + 6, y + 4 + 6)
    xdo(env, "click", 1)
    return True


def said_by_hand(err, program, page):
    """As root, what the program said names the help page to open by hand."""
    if os.geteuid() == 0:
        check(f"/{page} by hand" in err, f"{program} names its help page to open by hand ({err.strip()!r})")


def stop(proc, env, closed=False):
    """Escape closes the dialog and ends the program (unless it was closed already)."""
    how = "its close button" if closed else "Escape"
    if not closed:
        xdo(env, "key", "Escape")
    try:
        proc.wait(10)
        check(proc.returncode == 0, f"it ends on {how} ({proc.returncode})")
    except subprocess.TimeoutExpired:
        check(False, f"it ends on {how}")
        proc.kill()
        proc.wait()
    return proc.stderr.read()


def check_window_class(entry, env, wid):
    """A dock ties a window to its launcher by the class in WM_CLASS."""
    prop = harness.window_property(env, wid, "WM_CLASS")
    classes = [c.strip().strip('"') for c in prop.partition("=")[2].split(",")]
    check(len(classes) == 2 and entry.get("StartupWMClass") == classes[1],
          f"{entry['Name']}'s StartupWMClass ({entry.get('StartupWMClass')}) is its window's class ({prop})")


def run_tonaro(entry, env, prefix, work):
    raw = os.path.join(work, "tone.raw")
    tone(raw)
    env = dict(env, SDL_DISKAUDIOFILEIN=raw, SDL_DISKAUDIOFILE=os.path.join(work, "tonaro-out.raw"))
    proc = launch(entry, env)
    wid = find_window(env, "Tonaro")
    if not check(wid is not None, "Tonaro opens its window from its desktop entry"):
        proc.kill()
        return
    check_window_class(entry, env, wid)
    x, y = origin(env, wid)
    lit = False
    for _ in range(30):
        r, g, b = pixel(env, x + PANEL[0] + CENTER_LAMP[0], y + PANEL[1] + CENTER_LAMP[1])
        lit = g > 200 and r < 100
        if lit:
            break
        time.sleep(0.2)
    check(lit, "Tonaro lights its centre lamp for 440 Hz (the component is found through the machine registry)")
    maps = open(f"/proc/{proc.pid}/maps").read()
    font = os.path.join(prefix, "share", "mini", "system", "tonalis.ttf")
    check(font in maps, f"Tonaro draws with {font}")
    # Drag the dialog so that it stores its position in the user's settings.
    xdo(env, "mousemove", x + 150, y + 30)
    xdo(env, "mousedown", 1)
    for step in range(1, 6):
        xdo(env, "mousemove", x + 150 + 10 * step, y + 30 + 5 * step)
        time.sleep(0.05)
    xdo(env, "mouseup", 1)
    # Keys go to the window under the pointer (there is no window manager).
    closed = f1_help(env, wid, work, "Tonaro", "tonaro.html")
    err = stop(proc, env, closed)
    said_by_hand(err, "Tonaro", "tonaro.html")
    check("component" not in err.lower(), f"Tonaro reports no missing component ({err.strip()!r})")


def run_metrova(entry, env, work):
    out = os.path.join(work, "metrova-out.raw")
    env = dict(env, SDL_DISKAUDIOFILE=out)
    proc = launch(entry, env)
    wid = find_window(env, "Metrova")
    if not check(wid is not None, "Metrova opens its window from its desktop entry"):
        proc.kill()
        return
    check_window_class(entry, env, wid)
    x, y = origin(env, wid)
    xdo(env, "mousemove", x + 200, y + 15)
    time.sleep(0.3)
    # Without its component Metrova would say so in a second window.
    check(xdo(env, "search", "--onlyvisible", "--name", ".").split() == [wid],
          "Metrova shows no message about its component")
    xdo(env, "key", "space")
    time.sleep(1.5)
    xdo(env, "key", "space")
    with open(out, "rb") as f:
        data = f.read()
    samples = struct.unpack("<%dh" % (len(data) // 2), data[:len(data) // 2 * 2])
    check(max(map(abs, samples), default=0) > 1000, "Metrova plays clicks through its component")
    if os.path.exists(os.path.join(work, "xdg-open.log")):
        os.remove(os.path.join(work, "xdg-open.log"))
    closed = f1_help(env, wid, work, "Metrova", "metrova.html")
    said_by_hand(stop(proc, env, closed), "Metrova", "metrova.html")


def main():
    work = tempfile.mkdtemp(prefix="mini-install-")
    prefix = os.path.join(work, "prefix")
    home = os.path.join(work, "home")
    stubs = os.path.join(work, "stubs")
    for d in (prefix, home, stubs):
        os.makedirs(d)
    # A stand-in browser opener: notes the page and whether it was there.
    with open(os.path.join(stubs, "xdg-open"), "w") as f:
        f.write('#!/bin/sh\nlog="%s"\nprintf "%%s\\n" "$1" > "$log.part"\n'
                'if [ -f "${1#file://}" ]; then echo exists >> "$log.part"; else echo missing >> "$log.part"; fi\n'
                'mv "$log.part" "$log"\n' % os.path.join(work, "xdg-open.log"))
    os.chmod(os.path.join(stubs, "xdg-open"), 0o755)

    # The test's installation must not replace what the developer installed from this build.
    kept = {}
    for name in ("install_manifest.txt", "install_record.cmake"):
        path = os.path.join(BUILD, name)
        if os.path.exists(path):
            kept[path] = open(path, "rb").read()
    xvfb = None
    try:
        # Under the most restrictive umask: what is installed must still be usable by everyone.
        r = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], capture_output=True, text=True,
                           preexec_fn=lambda: os.umask(0o077))
        if not check(r.returncode == 0, "cmake --install into a temporary prefix under umask 077"):
            print(r.stdout + r.stderr)
            return
        hive = os.path.join(prefix, "var", "lib", "miniwin", "registry.db")
        modes = {p: oct(os.stat(p).st_mode & 0o777) for p in (os.path.dirname(hive), hive)}
        check(list(modes.values()) == ["0o755", "0o644"], f"the machine registry is 0644 in a 0755 folder ({modes})")
        private = [os.path.relpath(os.path.join(d, n), prefix) for d, dirs, _ in os.walk(prefix) for n in dirs
                   if os.stat(os.path.join(d, n)).st_mode & 0o755 != 0o755]
        check(not private, f"every installed folder is open to every user ({private[:5]})")
        for page in ("tonaro", "metrova", "sonarix-cli"):
            check(os.path.isfile(os.path.join(prefix, "share", "man", "man1", page + ".1.gz")),
                  f"the manual page {page}(1) is installed")
        cli = os.path.join(prefix, "bin", "sonarix-cli")
        r = subprocess.run([cli], capture_output=True, text=True) if os.path.exists(cli) else None
        check(r is not None and r.returncode == 2 and "usage: sonarix-cli" in r.stderr,
              f"bin/sonarix-cli runs ({r.stderr.strip() if r else 'missing'!r})")
        apps = sorted(glob.glob(os.path.join(prefix, "share", "applications", "*.desktop")))
        metainfo = sorted(glob.glob(os.path.join(prefix, "share", "metainfo", "*.metainfo.xml")))
        check(len(apps) == 2 and len(metainfo) == 2, "two desktop entries and two metainfo files")
        r = subprocess.run(["desktop-file-validate", *apps], capture_output=True, text=True)
        check(r.returncode == 0 and not r.stdout.strip(), f"desktop-file-validate: {r.stdout.strip()!r}")
        r = subprocess.run(["appstreamcli", "validate", "--no-net", *metainfo], capture_output=True, text=True)
        check(r.returncode == 0, f"appstreamcli validate: {r.stdout.strip()!r}")
        version = open(os.path.join(BUILD, "CMakeCache.txt")).read().split("CMAKE_PROJECT_VERSION:STATIC=")[1].split()[0]
        check(all(f'version="{version}"' in open(m).read() for m in metainfo), f"the metainfo releases are {version}")
        entries = {desktop_entry(p)["Name"]: desktop_entry(p) for p in apps}
        for name, entry in entries.items():
            for size in (16, 24, 32, 48, 64, 128, 256):
                icon = os.path.join(prefix, "share", "icons", "hicolor", f"{size}x{size}", "apps", entry["Icon"] + ".png")
                check(os.path.isfile(icon) and open(icon, "rb").read()[16:24] == struct.pack(">II", size, size),
                      f"{name} has a {size}x{size} icon")
            svg = os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps", entry["Icon"] + ".svg")
            check(os.path.isfile(svg) and b"<svg" in open(svg, "rb").read(), f"{name} has a scalable icon")

        xvfb, display = start_xvfb()
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "MINIWIN_", "SDL_"))}
        env.update(DISPLAY=display, HOME=home, SDL_AUDIODRIVER="disk", PATH=stubs + ":" + env.get("PATH", ""))
        if check(set(entries) == {"Tonaro", "Metrova"}, f"entries for Tonaro and Metrova ({sorted(entries)})"):
            run_tonaro(entries["Tonaro"], env, prefix, work)
            run_metrova(entries["Metrova"], env, work)
        settings = os.path.join(home, ".config", "miniwin", "registry.db")
        check(os.path.isfile(settings), "the programs kept their positions in the user's settings")

        r = subprocess.run(["cmake", "--build", BUILD, "--target", "uninstall"], capture_output=True, text=True)
        check(r.returncode == 0, "the uninstall target runs")
        left = [os.path.join(d, n) for d, dirs, files in os.walk(prefix) for n in dirs + files]
        check(not left, f"nothing is left in the prefix ({left[:5]})")
        check(os.path.isfile(settings), "the user's settings are still there")
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        for name in ("install_manifest.txt", "install_record.cmake"):
            path = os.path.join(BUILD, name)
            if path in kept:
                with open(path, "wb") as f:
                    f.write(kept[path])
            elif os.path.exists(path):
                os.remove(path)
        shutil.rmtree(work, ignore_errors=True)


main()
sys.exit(harness.finish(sys.stdout))
