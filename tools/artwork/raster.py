"""A small deterministic 2-D renderer: anti-aliased polygons, masks and paints.

Everything is plain float arithmetic on Python lists, so the same inputs give the
same bytes on every machine. Shapes are lists of closed contours (lists of (x, y)
points in pixel coordinates, y growing downwards) filled with the non-zero winding
rule; a pixel (x, y) covers the square [x, x+1) x [y, y+1).
"""

import math

SUBSAMPLES = 16  # sub-scanlines per pixel row; horizontal coverage is exact


def _snap(v):
    # Coordinates are rounded to 1/4096 pixel so that last-bit differences between
    # maths libraries can never move an edge.
    return round(v * 4096.0) / 4096.0


# ---------------------------------------------------------------------------
# Shapes


def rect(x0, y0, x1, y1):
    return [[(x0, y0), (x1, y0), (x1, y1), (x0, y1)]]


def ellipse_points(cx, cy, rx, ry, steps=96, a0=0.0, a1=2 * math.pi):
    pts = []
    for i in range(steps + 1 if a1 - a0 < 2 * math.pi else steps):
        a = a0 + (a1 - a0) * i / steps
        pts.append((_snap(cx + rx * math.cos(a)), _snap(cy + ry * math.sin(a))))
    return pts


def ellipse(cx, cy, rx, ry, steps=96):
    return [ellipse_points(cx, cy, rx, ry, steps)]


def rrect(x0, y0, x1, y1, r, steps=12):
    """Rounded rectangle with corner radius r (clamped to half the smaller side)."""
    r = min(r, (x1 - x0) / 2.0, (y1 - y0) / 2.0)
    if r <= 0:
        return rect(x0, y0, x1, y1)
    pts = []
    corners = [(x1 - r, y0 + r, -math.pi / 2), (x1 - r, y1 - r, 0.0),
               (x0 + r, y1 - r, math.pi / 2), (x0 + r, y0 + r, math.pi)]
    for cx, cy, a in corners:
        for i in range(steps + 1):
            t = a + (math.pi / 2) * i / steps
            pts.append((_snap(cx + r * math.cos(t)), _snap(cy + r * math.sin(t))))
    return [pts]


def polygon(points):
    return [list(points)]


def reverse(shape):
    return [list(reversed(c)) for c in shape]


def ring(cx, cy, rx, ry, width, steps=96):
    """Elliptical band: the outer ellipse with the inner one cut out."""
    return ellipse(cx, cy, rx, ry, steps) + reverse(ellipse(cx, cy, rx - width, ry - width, steps))


def line(x0, y0, x1, y1, width, caps=True):
    """A straight stroke of the given width, with round caps when `caps`."""
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy)
    nx, ny = -dy / length * width / 2, dx / length * width / 2
    shape = [[(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)]]
    if caps:
        shape += ellipse(x0, y0, width / 2, width / 2, 24) + ellipse(x1, y1, width / 2, width / 2, 24)
    return shape


def transform(shape, sx=1.0, sy=1.0, dx=0.0, dy=0.0):
    """Scales then moves a shape; a negative scale on one axis mirrors it (and its winding)."""
    out = [[(x * sx + dx, y * sy + dy) for x, y in c] for c in shape]
    return reverse(out) if sx * sy < 0 else out


def rotate(shape, angle, cx, cy):
    c, s = math.cos(angle), math.sin(angle)
    return [[(_snap(cx + (x - cx) * c - (y - cy) * s), _snap(cy + (x - cx) * s + (y - cy) * c))
             for x, y in cont] for cont in shape]


# ---------------------------------------------------------------------------
# Masks


class Mask:
    """Coverage values in [0, 1], one per device pixel; `k` device pixels make one
    pixel of the drawing's coordinates (a canvas drawn at 2x or 3x)."""

    def __init__(self, w, h, data=None, k=1):
        self.w, self.h, self.k = w, h, k
        self.data = data if data is not None else [0.0] * (w * h)

    @staticmethod
    def of(w, h, shape, k=1):
        m = Mask(w, h, k=k)
        _rasterize(m, shape if k == 1 else transform(shape, k, k))
        return m

    def copy(self):
        return Mask(self.w, self.h, list(self.data), self.k)

    def shifted(self, dx, dy):
        """Moves the mask by whole pixels; what moves in from outside is empty."""
        dx, dy = dx * self.k, dy * self.k
        out = Mask(self.w, self.h, k=self.k)
        for y in range(self.h):
            sy = y - dy
            if 0 <= sy < self.h:
                for x in range(self.w):
                    sx = x - dx
                    if 0 <= sx < self.w:
                        out.data[y * self.w + x] = self.data[sy * self.w + sx]
        return out

    def blurred(self, radius, passes=3):
        """Approximates a Gaussian with repeated box filters of the given integer radius."""
        if radius <= 0:
            return self.copy()
        radius *= self.k
        w, h = self.w, self.h
        d = list(self.data)
        n = 2 * radius + 1
        for _ in range(passes):
            out = [0.0] * (w * h)
            for y in range(h):
                row = d[y * w:(y + 1) * w]
                for x in range(w):
                    s = 0.0
                    for k in range(x - radius, x + radius + 1):
                        if 0 <= k < w:
                            s += row[k]
                    out[y * w + x] = s / n
            d = out
            out = [0.0] * (w * h)
            for x in range(w):
                for y in range(h):
                    s = 0.0
                    for k in range(y - radius, y + radius + 1):
                        if 0 <= k < h:
                            s += d[k * w + x]
                    out[y * w + x] = s / n
            d = out
        return Mask(w, h, d, self.k)

    def times(self, other):
        return Mask(self.w, self.h, [a * b for a, b in zip(self.data, other.data)], self.k)

    def minus(self, other):
        return Mask(self.w, self.h, [max(0.0, a - b) for a, b in zip(self.data, other.data)], self.k)

    def scaled(self, k):
        return Mask(self.w, self.h, [min(1.0, a * k) for a in self.data], self.k)


def _rasterize(mask, shape):
    """Adds the coverage of `shape` (non-zero winding) to `mask`, clamped to 1."""
    edges = []
    for cont in shape:
        n = len(cont)
        for i in range(n):
            x0, y0 = cont[i]
            x1, y1 = cont[(i + 1) % n]
            if y0 == y1:
                continue
            d = 1 if y1 > y0 else -1
            if y0 > y1:
                x0, y0, x1, y1 = x1, y1, x0, y0
            edges.append((y0, y1, x0, (x1 - x0) / (y1 - y0), d))
    if not edges:
        return
    w, h = mask.w, mask.h
    ymin = max(0, int(math.floor(min(e[0] for e in edges))))
    ymax = min(h, int(math.ceil(max(e[1] for e in edges))))
    step = 1.0 / SUBSAMPLES
    acc = [0.0] * w
    for py in range(ymin, ymax):
        for i in range(w):
            acc[i] = 0.0
        touched = False
        for sub in range(SUBSAMPLES):
            sy = py + (sub + 0.5) * step
            xs = []
            for y0, y1, x0, slope, d in edges:
                if y0 <= sy < y1:
                    xs.append((x0 + (sy - y0) * slope, d))
            if not xs:
                continue
            xs.sort()
            wind = 0
            for k in range(len(xs) - 1):
                wind += xs[k][1]
                if wind == 0:
                    continue
                a, b = xs[k][0], xs[k + 1][0]
                a, b = max(a, 0.0), min(b, float(w))
                if b <= a:
                    continue
                touched = True
                ia, ib = int(a), int(b)
                if ia == ib:
                    acc[ia] += (b - a) * step
                    continue
                acc[ia] += (ia + 1 - a) * step
                for i in range(ia + 1, min(ib, w)):
                    acc[i] += step
                if ib < w:
                    acc[ib] += (b - ib) * step
        if touched:
            base = py * w
            data = mask.data
            for i in range(w):
                if acc[i] > 0.0:
                    v = data[base + i] + acc[i]
                    data[base + i] = 1.0 if v > 1.0 else v


# ---------------------------------------------------------------------------
# Paints: callables from a pixel centre (x, y) to (r, g, b, a), components in [0, 1]


def rgb(hexcode, a=1.0):
    v = int(hexcode.lstrip('#'), 16)
    return ((v >> 16 & 255) / 255.0, (v >> 8 & 255) / 255.0, (v & 255) / 255.0, a)


def mix(c0, c1, t):
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def solid(c):
    f = lambda x, y: c  # noqa: E731
    f.spec = ('solid', c)  # what the SVG writer needs to say the same
    return f


def _stops_at(stops, t):
    if t <= stops[0][0]:
        return stops[0][1]
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            return mix(c0, c1, (t - t0) / (t1 - t0) if t1 > t0 else 1.0)
    return stops[-1][1]


def linear(x0, y0, x1, y1, stops):
    """Gradient along the line (x0, y0) -> (x1, y1); stops are (t, colour) pairs."""
    dx, dy = x1 - x0, y1 - y0
    len2 = dx * dx + dy * dy
    f = lambda x, y: _stops_at(stops, ((x - x0) * dx + (y - y0) * dy) / len2)  # noqa: E731
    f.spec = ('linear', (x0, y0, x1, y1), stops)
    return f


def radial(cx, cy, rx, ry, stops):
    """Elliptical gradient: t = 0 at the centre, 1 on the ellipse (rx, ry)."""
    f = lambda x, y: _stops_at(stops, math.sqrt(((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2))  # noqa: E731
    f.spec = ('radial', (cx, cy, rx, ry), stops)
    return f


# ---------------------------------------------------------------------------
# Canvas


class Canvas:
    """Straight (not premultiplied) RGBA pixels, components in [0, 1].

    A canvas of w x h drawn at scale k holds (w * k) x (h * k) pixels: everything is
    drawn in the w x h coordinates and rasterised at the finer grid, so a picture for
    a 2x or 3x desktop comes from the same code as the 1x one, with sharp edges."""

    def __init__(self, w, h, background=(0.0, 0.0, 0.0, 0.0), k=1):
        self.w, self.h, self.k = w, h, k
        self.pw, self.ph = w * k, h * k
        self.px = [tuple(background) for _ in range(self.pw * self.ph)]

    def copy(self):
        c = Canvas(self.w, self.h, k=self.k)
        c.px = list(self.px)
        return c

    def mask(self, shape):
        return Mask.of(self.pw, self.ph, shape, self.k)

    def paint(self, mask, paint, alpha=1.0):
        """Composites `paint` over the canvas wherever `mask` covers it."""
        w = self.pw
        k = float(self.k)
        data = mask.data
        px = self.px
        for i in range(w * self.ph):
            cov = data[i]
            if cov <= 0.0:
                continue
            y, x = divmod(i, w)
            sr, sg, sb, sa = paint((x + 0.5) / k, (y + 0.5) / k) if k != 1.0 else paint(x + 0.5, y + 0.5)
            a = sa * cov * alpha
            if a <= 0.0:
                continue
            dr, dg, db, da = px[i]
            oa = a + da * (1.0 - a)
            if oa <= 0.0:
                continue
            kk = da * (1.0 - a)
            px[i] = ((sr * a + dr * kk) / oa, (sg * a + dg * kk) / oa, (sb * a + db * kk) / oa, oa)

    def fill(self, shape, paint, alpha=1.0):
        self.paint(self.mask(shape), paint, alpha)

    def blit(self, src, dx, dy):
        """Composites another canvas of the same scale over this one at (dx, dy)."""
        dx, dy = dx * self.k, dy * self.k
        for y in range(src.ph):
            for x in range(src.pw):
                tx, ty = x + dx, y + dy
                if 0 <= tx < self.pw and 0 <= ty < self.ph:
                    sr, sg, sb, sa = src.px[y * src.pw + x]
                    if sa <= 0.0:
                        continue
                    i = ty * self.pw + tx
                    dr, dg, db, da = self.px[i]
                    oa = sa + da * (1.0 - sa)
                    kk = da * (1.0 - sa)
                    self.px[i] = ((sr * sa + dr * kk) / oa, (sg * sa + dg * kk) / oa,
                                  (sb * sa + db * kk) / oa, oa)

    def crop(self, x0, y0, x1, y1):
        k = self.k
        c = Canvas(x1 - x0, y1 - y0, k=k)
        c.px = [self.px[y * self.pw + x] for y in range(y0 * k, y1 * k) for x in range(x0 * k, x1 * k)]
        return c

    def rgb8(self):
        """Rows of (r, g, b) bytes, top row first, colours composited over black."""
        out = []
        for y in range(self.ph):
            row = []
            for x in range(self.pw):
                r, g, b, a = self.px[y * self.pw + x]
                row.append((_byte(r * a), _byte(g * a), _byte(b * a)))
            out.append(row)
        return out

    def rgba8(self):
        """Rows of straight (r, g, b, a) bytes, top row first."""
        out = []
        for y in range(self.ph):
            row = []
            for x in range(self.pw):
                r, g, b, a = self.px[y * self.pw + x]
                row.append((_byte(r), _byte(g), _byte(b), _byte(a)))
            out.append(row)
        return out


def _byte(v):
    v = int(v * 255.0 + 0.5)
    return 0 if v < 0 else 255 if v > 255 else v
