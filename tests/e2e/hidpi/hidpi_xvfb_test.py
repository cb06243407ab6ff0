"""The tuner and the beat program on a high-DPI desktop.

A 96-dpi Xvfb and a 192-dpi one (Xft.dpi 192 set with xrdb, as a desktop session
sets it) run side by side. On the 192-dpi server each program, started with and
without GDK_SCALE=2, opens at twice its 1x size, and its text is drawn from the
font at twice the size: sharp edges, not a 1x picture enlarged. On the 96-dpi
server each window is pixel for pixel the picture kept in golden/ (made from the
build before the scale was followed).

usage: hidpi_xvfb_test.py TONARO METROVA REGSVR SONARIX [--write-golden]
"""
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../..")
sys.path.insert(0, os.path.join(ROOT, "tools/xvfb"))
sys.path.insert(0, os.path.join(ROOT, "tools/artwork"))
import formats  # noqa: E402
from harness import check, find_window, finish, geometry, program, start_xvfb, stop  # noqa: E402

TONARO, METROVA, REGSVR, SONARIX = (os.path.abspath(p) for p in sys.argv[1:5])
WRITE_GOLDEN = "--write-golden" in sys.argv
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")
SCREEN = (2400, 1400)

# Each program: its title, its 1x client size, and a logical box holding text on
# a plain field (the reference list's "440"; the tempo box's digits).
PROGRAMS = [
    ("tonaro", TONARO, "Tonaro", (299, 154), (31, 30, 40, 14)),
    ("metrova", METROVA, "Metrova", (269, 81), None),
]
# Small icons drawn by the programs at startup: the icon file and where its 12 x 12
# picture lands in the client area (the beat program's stopped play button).
ICONS = {"metrova": ("mini/metrova/res/play_off.ico", (209, 58))}


# The window icon's sizes: those of the program's icon file, the large ones for
# docks and switchers on a 2x desktop included.
WINDOW_ICON_SIZES = {16, 24, 32, 48, 64, 128}


def window_icon_sizes(env, wid):
    """The sizes (width, height) _NET_WM_ICON holds, in xprop's reading."""
    out = subprocess.run(["xprop", "-id", wid, "-notype", "_NET_WM_ICON"], env=env, capture_output=True,
                         text=True).stdout
    sizes = set()
    for line in out.splitlines():
        at = line.find("Icon (")  # the first one follows the property's name
        if at >= 0 and " x " in line:
            w, h = line[at + len("Icon ("):line.index(")", at)].split(" x ")
            sizes.add((int(w), int(h)))
    return sizes


def icon_at_2x(name, env, x2, y2):
    """Whether the program's small icon on the 2x screen is pixel for pixel the
    icon file's 24 x 24 picture where that picture is opaque."""
    rel, (ix, iy) = ICONS[name]
    with open(os.path.join(ROOT, rel), "rb") as f:
        images = [i for i in formats.read_ico(f.read()) if i["width"] == 24]
    if not images:
        return False
    shot = grab(env, (x2 + 2 * ix, y2 + 2 * iy, 24, 24))
    if shot is None:
        return False
    rows = images[0]["rows"]
    return all(shot[j][i] == rows[j][i][:3] for j in range(24) for i in range(24) if rows[j][i][3] == 255)


def grab(env, box):
    """The box (x, y, w, h) of the screen as rows of (r, g, b)."""
    x, y, w, h = box
    for _ in range(3):
        raw = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8",
                              "rgb:-"], env=env, capture_output=True).stdout
        if len(raw) == w * h * 3:
            return [[tuple(raw[(j * w + i) * 3:(j * w + i) * 3 + 3]) for i in range(w)] for j in range(h)]
        time.sleep(0.5)
    return None


def png(rows):
    """Rows of (r, g, b) as PNG bytes."""
    h, w = len(rows), len(rows[0])
    raw = bytes(v for row in rows for px in row for v in px)
    return subprocess.run(["convert", "-size", f"{w}x{h}", "-depth", "8", "rgb:-", "png:-"], input=raw,
                          capture_output=True).stdout


def from_png(data):
    out = subprocess.run(["convert", "png:-", "-depth", "8", "rgb:-"], input=data, capture_output=True).stdout
    size = subprocess.run(["identify", "-format", "%w %h", "png:-"], input=data, capture_output=True).stdout.decode()
    w, h = map(int, size.split())
    return [[tuple(out[(j * w + i) * 3:(j * w + i) * 3 + 3]) for i in range(w)] for j in range(h)]


def enlarged_smooth(rows):
    """A picture enlarged 2x with a smoothing filter: what a blurred 1x looks like."""
    return from_png(subprocess.run(["convert", "png:-", "-filter", "Triangle", "-resize", "200%", "png:-"],
                                   input=png(rows), capture_output=True).stdout)


def luma(px):
    return 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2]


def sharpness(rows):
    """How much of the picture's change happens in single steps: the sum of squared
    neighbour differences over the sum of differences times the contrast. Edges one
    pixel wide give about 1, edges smeared over two pixels about half of that."""
    lum = [[luma(p) for p in row] for row in rows]
    flat = [v for row in lum for v in row]
    contrast = max(flat) - min(flat)
    if contrast < 40:
        return 0.0
    sq = ab = 0.0
    for j in range(len(lum)):
        for i in range(len(lum[0])):
            for dj, di in ((0, 1), (1, 0)):
                if j + dj < len(lum) and i + di < len(lum[0]):
                    d = abs(lum[j][i] - lum[j + dj][i + di])
                    sq += d * d
                    ab += d
    return sq / (ab * contrast) if ab else 0.0


def split_blocks(rows):
    """The share of 2 x 2 blocks with an edge inside them among those on an edge; a
    1x picture with every pixel doubled has none."""
    edge = split = 0
    for j in range(0, len(rows) - 1, 2):
        for i in range(0, len(rows[0]) - 1, 2):
            block = {rows[j][i], rows[j][i + 1], rows[j + 1][i], rows[j + 1][i + 1]}
            right = rows[j][i + 2] if i + 2 < len(rows[0]) else rows[j][i]
            below = rows[j + 2][i] if j + 2 < len(rows) else rows[j][i]
            if len(block) > 1 or right != rows[j][i] or below != rows[j][i]:
                edge += 1
                split += len(block) > 1
    return split / edge if edge else 0.0


LAUNCHED = []  # every program started, stopped at the end whatever happened


def fresh(env, home):
    """env with a registry of its own (the component registered, no stored window
    position), so that every start opens centred on its screen."""
    path = tempfile.mkdtemp(dir=home)
    env = dict(env, HOME=path, XDG_CONFIG_HOME=os.path.join(path, ".config"))
    subprocess.run([REGSVR, SONARIX], env=env, check=True, capture_output=True)
    return env


def open_window(env, exe, title):
    log = open(os.path.join(env["HOME"], "stderr.txt"), "w+")
    proc = subprocess.Popen(program(exe), env=env, cwd=os.path.dirname(exe), stdout=subprocess.DEVNULL, stderr=log)
    LAUNCHED.append(proc)
    wid = find_window(env, title, timeout=30.0, visible=True)
    if wid is None:
        log.seek(0)
        print(f"  {title} showed no window (exit {proc.poll()}): {log.read()[-500:]!r}")
    time.sleep(1.0)  # the first frames settle (lists filled, labels drawn)
    return proc, wid


def close(proc):
    stop(proc)


def main():
    servers = []
    home = tempfile.mkdtemp(prefix="hidpi-e2e-")
    try:
        plain, plain_display = start_xvfb(SCREEN)
        servers.append(plain)
        dense, dense_display = start_xvfb(SCREEN)
        servers.append(dense)
        base = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), SDL_AUDIODRIVER="dummy")
        for var in ("GDK_SCALE", "QT_SCALE_FACTOR", "MINIWIN_SCALE", "GDK_DPI_SCALE"):
            base.pop(var, None)
        env1 = dict(base, DISPLAY=plain_display)
        env2 = dict(base, DISPLAY=dense_display)
        r = subprocess.run(["xrdb", "-merge"], input="Xft.dpi: 192\n", env=env2, text=True, capture_output=True)
        if r.returncode != 0:
            print("SKIP xrdb cannot set the X resources: " + r.stderr.strip())
            return 0
        # The pointer in a corner, away from the centred windows: no tooltip covers
        # what is checked.
        subprocess.run(["xdotool", "mousemove", "0", "0"], env=env2, capture_output=True)
        for name, exe, title, (w, h), text_box in PROGRAMS:
            # 1x: the size, and the whole window as it was before the scale existed.
            proc, wid = open_window(fresh(env1, home), exe, title)
            check(wid is not None, f"{name} opens on the 96-dpi server")
            if wid is None:
                close(proc)
                continue
            x, y, gw, gh = geometry(env1, wid)
            check((gw, gh) == (w, h), f"{name} at 96 dpi is {w} x {h} ({gw} x {gh})")
            one = grab(env1, (x, y, w, h))
            close(proc)
            if not check(one is not None, f"{name} at 96 dpi: screenshot read"):
                continue
            golden = os.path.join(GOLDEN, f"{name}_1x.png")
            if WRITE_GOLDEN:
                os.makedirs(GOLDEN, exist_ok=True)
                with open(golden, "wb") as f:
                    f.write(png(one))
            elif os.path.exists(golden):
                same = from_png(open(golden, "rb").read()) == one
                if not same:
                    with open(os.path.join(tempfile.gettempdir(), f"hidpi_{name}_1x_actual.png"), "wb") as f:
                        f.write(png(one))
                check(same, f"{name} at 1x is pixel for pixel its kept picture")

            for label, extra in (("Xft.dpi 192", {}), ("Xft.dpi 192 and GDK_SCALE=2", {"GDK_SCALE": "2"})):
                proc, wid = open_window(fresh(dict(env2, **extra), home), exe, title)
                check(wid is not None, f"{name} opens with {label}")
                if wid is None:
                    close(proc)
                    continue
                x2, y2, gw2, gh2 = geometry(env2, wid)
                check((gw2, gh2) == (2 * w, 2 * h), f"{name} with {label} is {2 * w} x {2 * h} ({gw2} x {gh2})")
                if name in ICONS:
                    check(icon_at_2x(name, env2, x2, y2), f"{name} with {label}: the play icon is its 2x picture")
                sizes = window_icon_sizes(env2, wid)
                check(sizes == {(s, s) for s in WINDOW_ICON_SIZES},
                      f"{name} with {label}: the window manager is given the icon at "
                      f"{sorted(WINDOW_ICON_SIZES)} pixels ({sorted(sizes)})")
                if text_box and (gw2, gh2) == (2 * w, 2 * h):
                    tx, ty, tw, th = text_box
                    two = grab(env2, (x2 + 2 * tx, y2 + 2 * ty, 2 * tw, 2 * th))
                    ref = [row[tx:tx + tw] for row in one[ty:ty + th]] if one else None
                    if not check(two is not None and ref is not None, f"{name} with {label}: screenshots read"):
                        close(proc)
                        continue
                    s1, s2, blurred = sharpness(ref), sharpness(two), sharpness(enlarged_smooth(ref))
                    check(s1 > 0 and s2 > 0.8 * s1 and s2 > blurred + 0.1,
                          f"{name} with {label}: text edges as sharp as at 1x "
                          f"(sharpness {s2:.2f}; 1x {s1:.2f}; 1x enlarged smoothly {blurred:.2f})")
                    frac = split_blocks(two)
                    check(frac > 0.3, f"{name} with {label}: text drawn at 2x, not 1x pixels doubled "
                                      f"({frac:.0%} of edge blocks split)")
                    # The title is part of the background picture: the 2x picture
                    # drawn by the generator, not the 1x one enlarged.
                    band = grab(env2, (x2 + 2 * 7, y2 + 2 * 4, 2 * 60, 2 * 13))
                    frac = split_blocks(band) if band else 0.0
                    check(frac > 0.3, f"{name} with {label}: the background is its 2x picture "
                                      f"({frac:.0%} of the title's edge blocks split)")
                close(proc)
    finally:
        for p in LAUNCHED:
            stop(p)
        for s in servers:
            stop(s)
        subprocess.run(["rm", "-rf", home])
    return finish(sys.stdout)


sys.exit(main())
