"""Glyph outlines of our own geometric sans, in font units (1000 to the em, y up).

Glyphs are built from a few stroke primitives (bars, polygons, elliptical bands),
each a closed contour: filled contours run clockwise, holes counter-clockwise, and
overlapping pieces join under the non-zero winding rule, as TrueType renders them.
A contour is a start point followed by segments ('L', p) or ('Q', control, p), all
points rounded to whole units.

Two sets share the primitives: `tonalis_glyphs()` for the display font (note
letters, digits, the accidentals and the two marks) and `title_glyphs()` for the
window titles that the artwork draws.
"""

import math

CAP = 700        # capital and digit height
XHEIGHT = 520
ASCENT = 800     # font cell above the baseline
DESCENT = 200    # font cell below the baseline


def _pt(x, y):
    return (int(round(x)), int(round(y)))


def bar(x0, y0, x1, y1):
    """Axis-aligned rectangle."""
    return [_pt(x0, y0), ('L', _pt(x0, y1)), ('L', _pt(x1, y1)), ('L', _pt(x1, y0))]


def poly(*points):
    """Filled polygon; its points are put in clockwise order (y up) whatever the
    order given, so that it always adds to what it overlaps."""
    pts = [_pt(*p) for p in points]
    n = len(pts)
    area = sum(pts[i][0] * pts[(i + 1) % n][1] - pts[(i + 1) % n][0] * pts[i][1] for i in range(n))
    if area > 0:
        pts.reverse()
    return [pts[0]] + [('L', p) for p in pts[1:]]


def _arc(cx, cy, rx, ry, a0, a1):
    """Quadratic segments along the ellipse from angle a0 to a1 (degrees)."""
    n = max(1, int(math.ceil(abs(a1 - a0) / 30.0)))
    segs = []
    for i in range(n):
        t0 = math.radians(a0 + (a1 - a0) * i / n)
        t1 = math.radians(a0 + (a1 - a0) * (i + 1) / n)
        half = (t1 - t0) / 2
        mid = t0 + half
        k = 1.0 / math.cos(half)
        segs.append(('Q', _pt(cx + rx * k * math.cos(mid), cy + ry * k * math.sin(mid)),
                     _pt(cx + rx * math.cos(t1), cy + ry * math.sin(t1))))
    return segs


def _on(cx, cy, rx, ry, a):
    t = math.radians(a)
    return (cx + rx * math.cos(t), cy + ry * math.sin(t))


def band(cx, cy, rx, ry, w, a0, a1):
    """Elliptical stroke of width w whose outer edge is the ellipse (rx, ry), from
    angle a0 to a1 (degrees, counter-clockwise, a0 < a1); the ends are cut along
    the radius."""
    start = _pt(*_on(cx, cy, rx, ry, a1))
    c = [start] + _arc(cx, cy, rx, ry, a1, a0)
    c.append(('L', _pt(*_on(cx, cy, rx - w, ry - w, a0))))
    c += _arc(cx, cy, rx - w, ry - w, a0, a1)
    return c


def disc(cx, cy, rx, ry):
    return [_pt(cx + rx, cy)] + _arc(cx, cy, rx, ry, 360, 0)


def ring(cx, cy, rx, ry, w):
    """Closed elliptical band: two contours, the inner one a hole."""
    inner = [_pt(cx + rx - w, cy)] + _arc(cx, cy, rx - w, ry - w, 0, 360)
    return [disc(cx, cy, rx, ry), inner]


def stroke(x0, y0, x1, y1, w):
    """Straight stroke of width w between two points, square ends, any direction."""
    dx, dy = x1 - x0, y1 - y0
    n = math.hypot(dx, dy)
    nx, ny = -dy / n * w / 2, dx / n * w / 2
    return poly((x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny))


def slab(x0, y0, x1, y1, w):
    """Stroke whose ends are cut vertically (x constant) and whose thickness measured
    vertically is w: the slanted bars of the sharp sign."""
    return poly((x0, y0 - w / 2), (x0, y0 + w / 2), (x1, y1 + w / 2), (x1, y1 - w / 2))


class Glyph:
    def __init__(self, advance, contours):
        self.advance = int(round(advance))
        self.contours = []
        for c in contours:
            # A primitive may give one contour or a list of them.
            if isinstance(c[0], tuple) and len(c[0]) == 2 and isinstance(c[0][0], int):
                self.contours.append(c)
            else:
                self.contours.extend(c)

    def flatten(self, steps=8):
        """The contours as polygons (lists of points), curves cut into `steps` lines."""
        out = []
        for c in self.contours:
            pts = [c[0]]
            cur = c[0]
            for seg in c[1:]:
                if seg[0] == 'L':
                    pts.append(seg[1])
                else:
                    (qx, qy), (ex, ey) = seg[1], seg[2]
                    for i in range(1, steps + 1):
                        t = i / steps
                        u = 1 - t
                        pts.append((u * u * cur[0] + 2 * u * t * qx + t * t * ex,
                                    u * u * cur[1] + 2 * u * t * qy + t * t * ey))
                cur = seg[-1]
            out.append(pts)
        return out


def _shift(contours, dx):
    out = []
    for c in contours:
        nc = [(c[0][0] + dx, c[0][1])]
        for seg in c[1:]:
            nc.append((seg[0],) + tuple((p[0] + dx, p[1]) for p in seg[1:]))
        out.append(nc)
    return out


def _g(left, width, right, *parts):
    """A glyph whose drawing spans x 0..width, placed after `left` units of space."""
    g = Glyph(left + width + right, parts)
    g.contours = _shift(g.contours, left)
    return g


# ---------------------------------------------------------------------------
# Shared letter and digit shapes (stroke width s, capitals CAP high)


def letter_A(s):
    w = 640
    a = s * 0.62          # half width of the flat apex
    si = s * 1.18         # horizontal thickness of the legs
    yi = CAP * (w / 2 - si) / (w / 2 - a) - s * 0.1
    chevron = poly((0, 0), (w / 2 - a, CAP), (w / 2 + a, CAP), (w, 0), (w - si, 0),
                   (w / 2, yi), (si, 0))
    xb = si * 0.5 + (w / 2 - a) * 180 / CAP
    return w, [chevron, bar(xb, 170, w - xb, 170 + s * 0.9)]


def letter_B(s):
    w = 540
    mid = CAP * 0.53
    top_r, bot_r = 190, 230
    top_ry = (CAP - mid + s / 2) / 2
    bot_ry = (mid + s / 2) / 2
    return w, [bar(0, 0, s, CAP),
               bar(0, CAP - s, w - 30 - top_r, CAP), band(w - 30 - top_r, CAP - top_ry, top_r, top_ry, s, -90, 90),
               bar(0, mid - s / 2, w - 30 - top_r, mid + s / 2),
               bar(0, 0, w - bot_r, s), band(w - bot_r, bot_ry, bot_r, bot_ry, s, -90, 90)]


def letter_C(s):
    w = 640
    return w, [band(w / 2, CAP / 2, w / 2, CAP / 2 + 10, s * 1.05, 48, 312)]


def letter_D(s):
    w = 620
    r = 300
    return w, [bar(0, 0, s, CAP), bar(0, CAP - s, w - r, CAP), bar(0, 0, w - r, s),
               band(w - r, CAP / 2, r, CAP / 2, s * 1.05, -90, 90)]


def letter_E(s):
    w = 470
    return w, [bar(0, 0, s, CAP), bar(0, CAP - s, w, CAP), bar(0, CAP / 2 - s / 2 + 10, w - 50, CAP / 2 + s / 2 + 10),
               bar(0, 0, w, s)]


def letter_F(s):
    w = 450
    return w, [bar(0, 0, s, CAP), bar(0, CAP - s, w, CAP), bar(0, CAP / 2 - s / 2 - 10, w - 60, CAP / 2 + s / 2 - 10)]


def letter_G(s):
    w = 660
    ym = CAP * 0.45
    return w, [band(w / 2, CAP / 2, w / 2, CAP / 2 + 10, s * 1.05, 40, 345),
               bar(w / 2 + 20, ym - s, w, ym), bar(w - s * 1.05, 90, w, ym)]


def digit(ch, s):
    """Digits are 560 wide and CAP high, drawn with stroke s."""
    w = 560
    c = CAP
    if ch == '0':
        return [ring(w / 2, c / 2, w / 2, c / 2 + 8, s)]
    if ch == '1':
        x = w / 2 + 40
        return [bar(x - s / 2, 0, x + s / 2, c),
                stroke(x - s * 0.1, c - s * 0.42, x - 210, c - 200, s * 1.02)]
    if ch == '2':
        r = 205
        rx = w / 2 - 10
        cx, cy = w / 2, c - r
        ex, ey = _on(cx, cy, rx, r, -35)
        inner = _on(cx, cy, rx - s, r - s, -35)
        return [band(cx, cy, rx, r, s, -35, 170),
                poly((inner[0], inner[1] + 8), (ex, ey + 8), (s * 1.2, s), (0, s)),
                bar(0, 0, w, s)]
    if ch == '3':
        rt, rb = 190, 215
        return [band(w / 2, c - rt, w / 2 - 30, rt, s, -90, 155),
                band(w / 2, rb, w / 2, rb, s, -155, 90),
                bar(w / 2 - 60, c - 2 * rt, w / 2 + 10, c - 2 * rt + s)]
    if ch == '4':
        x = w - 150
        return [bar(x - s / 2, 0, x + s / 2, c),
                poly((x + s / 2 - 10, c), (0, 210), (s * 1.3, 210), (x + s / 2 - 10, c - s * 1.6)),
                bar(0, 160, w, 160 + s)]
    if ch == '5':
        r = 235
        return [bar(70, c - s, w - 20, c), bar(70, 370, 70 + s, c),
                band(w / 2, r + 4, w / 2, r + 4, s, -150, 130),
                bar(70, 2 * r + 8 - s, w / 2, 2 * r + 8)]
    if ch == '6':
        r = 245
        return [ring(w / 2, r, w / 2, r + 5, s), stroke(s * 0.55, r + 40, w / 2 + 90, c - s * 0.45, s * 1.08)]
    if ch == '9':
        r = 245
        return [ring(w / 2, c - r, w / 2, r + 5, s),
                stroke(w - s * 0.55, c - r - 40, w / 2 - 90, s * 0.45, s * 1.08)]
    if ch == '7':
        return [bar(0, c - s, w, c), poly((w - s * 1.25, c - s), (w, c - s), (w / 2 - 40 + s * 1.2, 0), (w / 2 - 40, 0))]
    if ch == '8':
        rt, rb = 180, 208
        return [ring(w / 2, c - rt, w / 2 - 35, rt, s * 0.95), ring(w / 2, rb, w / 2, rb, s)]
    raise KeyError(ch)


def flat_sign(s, h, ybase):
    """Flat: a tall stem with a loop on its lower part; h is the stem height."""
    sw = s * 0.72
    r = h * 0.28
    bw = r * 1.15
    x0 = 0
    top = ybase + h
    by = ybase + r
    # The loop: the upper right quarter as an elliptical band, then a straight
    # stroke down to a point on the stem at the baseline.
    e = _on(x0 + sw, by, bw, r, -20)
    ei = _on(x0 + sw, by, bw - s, r - s * 0.85, -20)
    return [bar(x0, ybase, x0 + sw, top),
            band(x0 + sw, by, bw, r, s * 0.85, -20, 90),
            poly((ei[0], ei[1]), (e[0], e[1]), (x0 + sw, ybase), (x0, ybase), (x0, ybase + s * 0.9))], bw + sw


def sharp_sign(s, h, ybase, width):
    """Sharp: two upright strokes crossed by two thick bars that rise to the right."""
    sw = s * 0.62
    bt = s * 1.05
    rise = width * 0.32
    x1, x2 = width * 0.3, width * 0.7
    lo, hi = ybase + h * 0.33, ybase + h * 0.67
    return [bar(x1 - sw / 2, ybase, x1 + sw / 2, ybase + h - rise * 0.4),
            bar(x2 - sw / 2, ybase + rise * 0.4, x2 + sw / 2, ybase + h),
            slab(0, lo - rise / 2, width, lo + rise / 2, bt),
            slab(0, hi - rise / 2, width, hi + rise / 2, bt)]


# ---------------------------------------------------------------------------
# The display font


def tonalis_glyphs():
    """Glyphs of "Tonalis" by character; '.notdef' is an empty box."""
    s = 118
    g = {}
    for ch, fn in zip('ABCDEFG', (letter_A, letter_B, letter_C, letter_D, letter_E, letter_F, letter_G)):
        w, parts = fn(s)
        g[ch] = _g(70, w, 70, *parts)
    for ch in '0123456789':
        g[ch] = _g(60, 560, 60, *digit(ch, s))
    g['-'] = _g(60, 300, 60, bar(0, 280, 300, 280 + s))
    g[' '] = Glyph(300, [])
    # Accidentals as the note texts use them: as tall as the capitals and a little
    # above, narrow enough to sit after a letter.
    parts, w = flat_sign(s, 780, 0)
    g['\u266d'] = _g(50, w, 50, *parts)
    g['\u266f'] = _g(40, 460, 40, *sharp_sign(s, 800, -60, 460))
    g['#'] = g['\u266f']
    # The marks beside the lamp row: big, bold and centred on the font cell's middle.
    mid = (ASCENT - DESCENT) / 2
    parts, w = flat_sign(150, 980, mid - 480)
    g['H'] = _g(60, w, 60, *parts)
    g['I'] = _g(40, 600, 40, *sharp_sign(150, 1000, mid - 500, 600))
    hole = [(60, 60), ('L', (440, 60)), ('L', (440, CAP - 60)), ('L', (60, CAP - 60))]
    box = [bar(0, 0, 500, CAP), hole]
    g['.notdef'] = _g(50, 500, 50, *box)
    return g


# ---------------------------------------------------------------------------
# Title letters for the artwork (never in the font: there "H" and "I" are marks)


def title_glyphs(s=112):
    X = XHEIGHT
    A = 740
    D = -200
    g = {}
    g[' '] = Glyph(230, [])
    g['T'] = _g(20, 560, 20, bar(0, CAP - s, 560, CAP), bar(280 - s / 2, 0, 280 + s / 2, CAP))
    g['H'] = _g(70, 540, 70, bar(0, 0, s, CAP), bar(540 - s, 0, 540, CAP), bar(0, 340 - s / 2, 540, 340 + s / 2))
    g['I'] = _g(70, s, 70, bar(0, 0, s, CAP))
    mw = 720
    g['M'] = _g(70, mw, 70, bar(0, 0, s, CAP), bar(mw - s, 0, mw, CAP),
                poly((0, CAP), (s * 1.2, CAP), (mw / 2 + s * 0.6, 150), (mw / 2 - s * 0.6, 150)),
                poly((mw - s * 1.2, CAP), (mw, CAP), (mw / 2 + s * 0.6, 150), (mw / 2 - s * 0.6, 150)))
    ow = 500
    g['o'] = _g(50, ow, 50, ring(ow / 2, X / 2, ow / 2, X / 2 + 10, s))
    g['c'] = _g(50, 460, 30, band(250, X / 2, 250, X / 2 + 10, s, 50, 310))
    g['e'] = _g(50, ow, 40, band(ow / 2, X / 2, ow / 2, X / 2 + 10, s, 0, 318),
                bar(s * 0.5, X / 2 - s / 2 + 10, ow - 6, X / 2 + s / 2 + 6))
    nw = 460
    g['n'] = _g(70, nw, 70, bar(0, 0, s, X), band(nw / 2, X - 230, nw / 2, 230, s, 0, 180),
                bar(nw - s, 0, nw, X - 230))
    g['a'] = _g(50, 500, 70, ring(240, X / 2, 240, X / 2 + 10, s), bar(500 - s, 0, 500, X))
    g['b'] = _g(70, 500, 50, bar(0, 0, s, A), ring(260, X / 2, 240, X / 2 + 10, s))
    g['r'] = _g(70, 320, 10, bar(0, 0, s, X), band(s + 80, X - 250, 190, 250, s, 50, 180))
    g['l'] = _g(70, s, 70, bar(0, 0, s, A))
    vw = 480
    chevron = poly((0, X), (s * 1.2, X), (vw / 2, s * 1.4), (vw - s * 1.2, X), (vw, X),
                   (vw / 2 + s * 0.62, 0), (vw / 2 - s * 0.62, 0))
    g['v'] = _g(30, vw, 30, chevron)
    g['y'] = _g(30, vw, 30, poly((0, X), (s * 1.2, X), (vw / 2 + s * 0.05, s * 1.3),
                                 (vw / 2 + s * 0.6, 0)),
                poly((vw - s * 1.2, X), (vw, X), (vw / 2 - 90 + s * 0.6 - 60, D), (vw / 2 - 90 - s * 0.6 - 60, D)))
    g['t'] = _g(30, 320, 40, bar(90, 0, 90 + s, A - 70), bar(0, X - s, 320, X))
    g[','] = _g(60, 130, 90, poly((10, s + 10), (130, s + 10), (60, -150), (-10, -150)))
    g['.'] = _g(60, 130, 90, bar(0, 0, 130, 130))
    return g
