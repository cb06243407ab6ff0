#!/usr/bin/python3
"""Draws the programs' pictures and writes them as BMP and ICO files.

    tools/artwork/generate.py --out DIR

writes, below DIR, the files that are checked in at the same places in the
repository:

    mini/shell/res/      the eight caption-button icons, shared by both programs
    mini/tonaro/res/     the tuner's application icon, background and lamp pictures
    mini/metrova/res/    the beat program's application icon, background and play icons
    docs/artwork.md      the pictures side by side, with PNG previews in docs/img/

Everything is drawn by raster.py from the geometry below; the same code always
gives the same bytes.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'font'))

import formats  # noqa: E402
import outlines  # noqa: E402
import raster as R  # noqa: E402
import svg  # noqa: E402
from raster import rgb  # noqa: E402

# ---------------------------------------------------------------------------
# Geometry shared with the programs

BASE_X, BASE_Y = 6, 13          # dialog base units of the 8-point shell font at 96 dpi
COMBO_HEIGHT = 21               # closed height of a drop-down list with that font
BAND_HEIGHT = 20                # the title band across the top
BUTTON = 13                     # caption buttons, 13 x 13
PIN_RIGHT, CLOSE_RIGHT, BUTTON_TOP = 30, 17, 4

TONARO_SIZE = (299, 154)
METROVA_SIZE = (269, 81)
DISPLAY_ORIGIN = (5, 48)        # the tuner display's place in the dialog

LAMPS = ['Flat4', 'Flat3', 'Flat2', 'Flat1', 'Center', 'Sharp1', 'Sharp2', 'Sharp3', 'Sharp4']

# Resource numbers of the tuner's lamp pictures: lamp -> (off, on).
LAMP_RESOURCES = {'Flat4': (150, 151), 'Flat3': (148, 149), 'Flat2': (152, 153), 'Flat1': (154, 155),
                  'Center': (164, 165), 'Sharp1': (162, 163), 'Sharp2': (160, 161),
                  'Sharp3': (156, 157), 'Sharp4': (158, 159)}
# The maximised view's solid pictures: number -> (file stem, colour).
SOLID_LAMPS = {133: ('max_center_on', (0, 255, 0)), 134: ('max_side_off', (128, 0, 0)),
               135: ('max_side_on', (255, 0, 0)), 136: ('max_center_off', (0, 128, 0))}

# Caption buttons: (kind, state) -> field colour.
CAPTION_FIELDS = {('pin', 'normal'): '#006699', ('pin', 'hot'): '#6666FF',
                  ('pin', 'pressed'): '#0059B3', ('pin', 'inactive'): '#A6CAF0',
                  ('close', 'normal'): '#CC3300', ('close', 'hot'): '#FF3333',
                  ('close', 'pressed'): '#993300', ('close', 'inactive'): '#FF7C80'}
CAPTION_IDS = {  # icon numbers: (Tonaro, Metrova)
    ('pin', 'normal'): (129, 131), ('pin', 'hot'): (138, 132), ('pin', 'pressed'): (137, 133),
    ('pin', 'inactive'): (139, 139), ('close', 'normal'): (140, 140), ('close', 'hot'): (141, 141),
    ('close', 'pressed'): (144, 143), ('close', 'inactive'): (143, 142)}

PLAY_TRIANGLE_FILLS = {'play_off': (0x00, 0x80, 0x00), 'play_on': (0x00, 0xFF, 0x00)}
PLAY_OUTLINE = (0x04, 0x04, 0x04)


def _muldiv(a, b, c):
    """a * b / c rounded to the nearest integer, halves away from zero."""
    q, r = divmod(abs(a * b), c)
    q += 1 if 2 * r >= c else 0
    return q if a * b >= 0 else -q


def dlu_rect(x, y, cx, cy):
    """Pixel rectangle (left, top, right, bottom) of a control placed in dialog units."""
    return (_muldiv(x, BASE_X, 4), _muldiv(y, BASE_Y, 8),
            _muldiv(x + cx, BASE_X, 4), _muldiv(y + cy, BASE_Y, 8))


def combo_rect(x, y, cx):
    left, top, right, _ = dlu_rect(x, y, cx, 0)
    return (left, top, right, top + COMBO_HEIGHT)


def display_layout(w, h):
    """The tuner display's control rectangles for a panel of w x h pixels."""
    u, s, m, t, b = w // 12, w // 150, w // 2, h // 3, h - h // 75
    lt, lb = t - h // 4, t - 3 * (h // 26)
    return {
        'Flat4': (m - 5 * u - s, t, m - 4 * u - s, b), 'Flat3': (m - 4 * u, t, m - 3 * u - s, b),
        'Flat2': (m - 3 * u, t, m - 2 * u - s, b), 'Flat1': (m - 2 * u, t, m - u - s, b),
        'Center': (m - u, t, m + u, b),
        'Sharp1': (m + u + s, t, m + 2 * u + s, b), 'Sharp2': (m + 2 * u + 2 * s, t, m + 3 * u + s, b),
        'Sharp3': (m + 3 * u + 2 * s, t, m + 4 * u + s, b), 'Sharp4': (m + 4 * u + 2 * s, t, m + 5 * u + s, b),
        'deviation': (u, lt, w // 3, lb), 'note': (m - w // 7, lt, m + w // 7 + 1, lb),
        'frequency': (w - w // 4 - u, lt, w - u, lb),
        'leftmark': (0, t, u, h), 'rightmark': (w - u, t, w, h),
    }


def tuner_rects():
    """The display's rectangles at its design size, in dialog client coordinates."""
    w, h = TONARO_SIZE[0] - 10, TONARO_SIZE[1] - 52
    ox, oy = DISPLAY_ORIGIN
    return {k: (l + ox, t + oy, r + ox, b + oy) for k, (l, t, r, b) in display_layout(w, h).items()}


# ---------------------------------------------------------------------------
# Palette of the windows

BAND_STOPS = [(0.0, rgb('#5A9CEB')), (0.45, rgb('#2A6CC4')), (1.0, rgb('#123F8C'))]
BODY_TOP, BODY_BOTTOM = rgb('#BCE25E'), rgb('#8FC238')
FIELD_TOP, FIELD_BOTTOM = rgb('#E8F2D2'), rgb('#FAFDF0')
SHADE = rgb('#3F6310')
LIP = rgb('#E6F7B0')


# ---------------------------------------------------------------------------
# Text


def text_shape(text, x, baseline, cap_px, glyphs=None):
    """Outline of `text` with its capitals cap_px high, starting at x."""
    glyphs = glyphs or outlines.title_glyphs()
    k = cap_px / float(outlines.CAP)
    shape = []
    for ch in text:
        g = glyphs[ch]
        for poly in g.flatten():
            shape.append([(x + px * k, baseline - py * k) for px, py in poly])
        x += g.advance * k
    return shape, x


# ---------------------------------------------------------------------------
# Caption buttons


def caption_button(kind, state, k=1):
    """A 13 x 13 caption-button picture: white frame, coloured field, light glyph."""
    c = R.Canvas(BUTTON, BUTTON, (1.0, 1.0, 1.0, 1.0), k)
    c.fill(R.rect(1, 1, 12, 12), R.solid(rgb(CAPTION_FIELDS[(kind, state)])))
    inner = c.mask(R.rect(2, 2, 11, 11))
    light = R.solid(rgb('#FFFFFF'))
    if kind == 'close' and k > 1:
        # At 2x and 3x the cross is two strokes on the same diagonals, as wide as the
        # 1x cross with its half-lit side pixels.
        cross = R.line(3.5, 3.5, 9.5, 9.5, 1.5, caps=False) + R.line(9.5, 3.5, 3.5, 9.5, 1.5, caps=False)
        c.paint(c.mask(cross).times(inner), light)
    elif kind == 'close':
        # A crisp diagonal cross: full pixels on the diagonals, half-lit pixels
        # beside them for weight.
        for i in range(7):
            for x, y in ((3 + i, 3 + i), (9 - i, 3 + i)):
                c.fill(R.rect(x, y, x + 1, y + 1), light)
                for nx, ny in ((x + 1, y), (x - 1, y)):
                    if 2 <= nx <= 10 and (nx, ny) not in ((3 + i, 3 + i), (9 - i, 3 + i)):
                        c.fill(R.rect(nx, ny, nx + 1, ny + 1), light, 0.35)
    else:
        # A push-pin drawn upright (head up, needle down), then turned 45 degrees
        # clockwise so that its needle points to the lower left.
        pin = (R.rrect(4.4, 1.2, 8.6, 3.2, 0.7) + R.rect(5.4, 3.0, 7.6, 5.8) +
               R.rrect(3.4, 5.6, 9.6, 7.4, 0.7) + R.rect(6.05, 7.2, 6.95, 11.6))
        pin = R.rotate(pin, 0.7853981633974483, 6.5, 6.5)
        c.paint(c.mask(pin).times(inner), light)
    return c


# ---------------------------------------------------------------------------
# Building blocks of the backgrounds


def title_band(c, title):
    w = c.w
    c.fill(R.rect(0, 0, w, BAND_HEIGHT), R.linear(0, 0, 0, BAND_HEIGHT, BAND_STOPS))
    c.fill(R.rect(0, 0, w, 1), R.solid(rgb('#9CC6F5')), 0.8)
    c.fill(R.rect(0, BAND_HEIGHT - 1, w, BAND_HEIGHT), R.solid(rgb('#0A2A63')))
    # A soft gloss over the upper half of the band.
    c.fill(R.rect(0, 1, w, 9), R.linear(0, 1, 0, 9, [(0.0, rgb('#FFFFFF', 0.22)), (1.0, rgb('#FFFFFF', 0.0))]))
    name, rest = title.split(' ', 1)
    shape1, x = text_shape(name, 7, 15, 9.0)
    shape2, _ = text_shape(' ' + rest, x, 15, 9.0)
    shadow = c.mask(shape1 + shape2).shifted(0, 1).blurred(1, 1)
    c.paint(shadow, R.solid(rgb('#061A40')), 0.7)
    c.fill(shape1, R.solid(rgb('#FFFFFF')))
    c.fill(shape2, R.solid(rgb('#CFE3FA')))
    for kind, right in (('pin', PIN_RIGHT), ('close', CLOSE_RIGHT)):
        c.blit(caption_button(kind, 'normal', c.k), w - right, BUTTON_TOP)


def body(c):
    w, h = c.w, c.h
    c.fill(R.rect(0, BAND_HEIGHT, w, h), R.linear(0, BAND_HEIGHT, 0, h, [(0.0, BODY_TOP), (1.0, BODY_BOTTOM)]))
    c.fill(R.rect(0, BAND_HEIGHT, w, BAND_HEIGHT + 1), R.solid(rgb('#E2F5A6')), 0.8)
    # Bevel of the window's edges.
    c.fill(R.rect(0, BAND_HEIGHT, 1, h), R.solid(rgb('#E2F5A6')), 0.5)
    c.fill(R.rect(w - 1, BAND_HEIGHT, w, h), R.solid(rgb('#5E8A1E')), 0.6)
    c.fill(R.rect(0, h - 1, w, h), R.solid(rgb('#5E8A1E')), 0.6)


def recessed(c, box, pad=2, radius=3.0):
    """A light field sunk into the body, `pad` pixels larger than the control `box`."""
    x0, y0, x1, y1 = box[0] - pad, box[1] - pad, box[2] + pad, box[3] + pad
    c.fill(R.rrect(x0, y0, x1 + 1, y1 + 1, radius + 0.5), R.solid(LIP), 0.9)
    c.fill(R.rrect(x0 - 1, y0 - 1, x1, y1, radius + 0.5), R.solid(rgb('#55801A')), 0.75)
    field = c.mask(R.rrect(x0, y0, x1, y1, radius))
    c.paint(field, R.linear(0, y0, 0, y1, [(0.0, FIELD_TOP), (1.0, FIELD_BOTTOM)]))
    inner = field.minus(field.shifted(2, 2)).blurred(1, 1).times(field)
    c.paint(inner, R.solid(SHADE), 0.45)


# ---------------------------------------------------------------------------
# Lamps

# Ovals by distance from the middle (Flat1/Sharp1 first): width, height.
SIDE_OVALS = [(19.0, 56.0), (17.0, 49.0), (15.5, 42.0), (14.0, 35.0)]
CENTER_OVAL = (41.0, 60.0)
OVAL_BOTTOM = 64.5  # lamp-local y of every oval's lowest point

RED_OFF = [(0.0, rgb('#A8443A')), (0.55, rgb('#6A1510')), (1.0, rgb('#3A0705'))]
RED_ON = [(0.0, rgb('#FFF0D8')), (0.22, rgb('#FF7A5A')), (0.6, rgb('#F01A10')), (1.0, rgb('#A00000'))]
GREEN_OFF = [(0.0, rgb('#4C9A40')), (0.55, rgb('#1D5E1C')), (1.0, rgb('#0A300B'))]
GREEN_ON = [(0.0, rgb('#F4FFE6')), (0.22, rgb('#9CFF70')), (0.6, rgb('#1CDC1C')), (1.0, rgb('#078207'))]


def lamp_oval(name, left, top, width):
    """Centre and radii of a lamp's oval for the lamp rectangle at (left, top)."""
    if name == 'Center':
        ow, oh = CENTER_OVAL
    else:
        ow, oh = SIDE_OVALS[int(name[-1]) - 1]
    return left + width / 2.0, top + OVAL_BOTTOM - oh / 2.0, ow / 2.0, oh / 2.0


def draw_socket(c, cx, cy, rx, ry):
    """The hollow in the body that a lamp sits in."""
    c.fill(R.ellipse(cx + 0.6, cy + 0.8, rx + 1.4, ry + 1.4), R.solid(LIP), 0.85)
    c.fill(R.ellipse(cx - 0.4, cy - 0.6, rx + 1.4, ry + 1.4), R.solid(rgb('#3E6212')), 0.7)


def draw_glass(c, cx, cy, rx, ry, stops, lit):
    c.fill(R.ellipse(cx, cy, rx, ry), R.radial(cx - rx * 0.25, cy - ry * 0.3, rx * 1.45, ry * 1.35, stops))
    # The reflection of a window on the glass.
    hy0, hy1 = cy - ry * 0.86, cy - ry * 0.25
    c.fill(R.ellipse(cx - rx * 0.18, cy - ry * 0.56, rx * 0.52, ry * 0.3),
           R.linear(0, hy0, 0, hy1, [(0.0, rgb('#FFFFFF', 0.75 if lit else 0.38)), (1.0, rgb('#FFFFFF', 0.0))]))


def draw_lamp(c, name, box, lit):
    left, top, right, bottom = box
    cx, cy, rx, ry = lamp_oval(name, left, top, right - left)
    green = name == 'Center'
    if not lit:
        draw_socket(c, cx, cy, rx, ry)
        draw_glass(c, cx, cy, rx, ry, GREEN_OFF if green else RED_OFF, False)
        return
    # A lit lamp glows a little beyond its glass, but leaves the outermost pixels of
    # its rectangle as the background has them.
    inside = c.mask(R.rect(left + 1, top + 1, right - 1, bottom - 1))
    glow = c.mask(R.ellipse(cx, cy, rx + 1.0, ry + 1.0)).blurred(1, 2).times(inside)
    c.paint(glow, R.solid(rgb('#C8FF70' if green else '#FF5030')), 0.55)
    draw_glass(c, cx, cy, rx, ry, GREEN_ON if green else RED_ON, True)


def dotted_pattern(c, rects, side):
    """Halftone dots in the upper corner at one end of the lamp row, fading inwards
    and staying clear of the ovals and of the mark below them."""
    if side == 'left':
        x0, x1 = rects['leftmark'][0] + 1, rects['Flat3'][2]
        lamps = ['Flat4', 'Flat3']
    else:
        x0, x1 = rects['Sharp3'][0], rects['rightmark'][2] - 1
        lamps = ['Sharp3', 'Sharp4']
    top = rects['Flat4'][1]
    tops = []
    for name in lamps:
        l, t, r, b = rects[name]
        cx, cy, rx, ry = lamp_oval(name, l, t, r - l)
        tops.append((l, r, cy - ry))
    mark_top = top + 17
    shape = []
    span = float(x1 - x0)
    for j in range(6):
        y = top + 3.5 + 3.0 * j
        for i in range(int(span // 3) + 1):
            x = x0 + 1.5 + 3.0 * i
            if x > x1 - 1:
                break
            # Distance from the outer end of the row, 0 at the end and 1 inwards.
            d = (x - x0) / span if side == 'left' else (x1 - x) / span
            r = 1.3 * (1.0 - 0.75 * d) - 0.1 * j
            if r < 0.4 or j > 6.5 * (1.0 - d):
                continue
            limit = mark_top
            for l, rr, otop in tops:
                if l - 1 <= x <= rr + 1:
                    limit = otop - 3.0
            if y + r > limit:
                continue
            shape += R.ellipse(x, y, r, r, 16)
    c.fill(shape, R.solid(rgb('#4F7D12')), 0.75)


# ---------------------------------------------------------------------------
# Backgrounds


def tonaro_background(k=1):
    w, h = TONARO_SIZE
    c = R.Canvas(w, h, (0.0, 0.0, 0.0, 1.0), k)
    body(c)
    title_band(c, 'Tonaro by Halvern, Inc.')
    recessed(c, combo_rect(19, 17, 79))
    recessed(c, combo_rect(102, 17, 79))
    rects = tuner_rects()
    for name in ('deviation', 'note', 'frequency'):
        recessed(c, rects[name], pad=2, radius=4.0)
    dotted_pattern(c, rects, 'left')
    dotted_pattern(c, rects, 'right')
    for name in LAMPS:
        draw_lamp(c, name, rects[name], lit=False)
    return c


def metrova_play_rect():
    return dlu_rect(119, 33, 46, 13)


def metrova_background(k=1):
    w, h = METROVA_SIZE
    c = R.Canvas(w, h, (0.0, 0.0, 0.0, 1.0), k)
    body(c)
    title_band(c, 'Metrova by Halvern, Inc.')
    recessed(c, dlu_rect(5, 17, 50, 13))            # tempo box with its spin
    recessed(c, combo_rect(60, 17, 50))             # time-signature list
    recessed(c, dlu_rect(6, 35, 101, 10))           # volume slider
    # The grey pill behind the play/pause button.
    x0, y0, x1, y1 = metrova_play_rect()
    r = (y1 - y0) / 2.0
    c.fill(R.rrect(x0, y0 + 1, x1 + 1, y1 + 1, r), R.solid(LIP), 0.9)
    c.fill(R.rrect(x0 - 1, y0 - 1, x1 + 1, y1 + 0.5, r + 0.5), R.solid(rgb('#4E5A44')), 0.85)
    c.fill(R.rrect(x0, y0, x1, y1, r), R.linear(0, y0, 0, y1, [(0.0, rgb('#F7F7F5')), (0.5, rgb('#D6D8D2')),
                                                                (1.0, rgb('#A9ACA4'))]))
    c.fill(R.rrect(x0 + 3, y0 + 1, x1 - 3, y0 + r, r - 2),
           R.linear(0, y0 + 1, 0, y0 + r, [(0.0, rgb('#FFFFFF', 0.8)), (1.0, rgb('#FFFFFF', 0.0))]))
    return c


# ---------------------------------------------------------------------------
# Small icons


def play_icon(fill, k=1):
    """The 12 x 12 play triangle: columns 4 to 9, rows 1 to 10, its point the two
    pixels of rows 5 and 6 in column 9, outlined in near-black.

    At 2x and 3x it is drawn on the finer grid, 12k pixels square: the same upright
    edge, top and bottom (outline k pixels thick), and a slanted edge that moves one
    device pixel a row and reaches column 10k - 1 at the point, as the 1x one
    reaches column 9 (at 1x this is exactly the picture above)."""
    size = 12 * k
    rows = [[None] * size for _ in range(size)]
    for y in range(k, 11 * k):
        m = y if y < 6 * k else 12 * k - 1 - y        # the row mirrored into the top half
        end = 4 * k + m + 1                            # one past the row's rightmost pixel
        for x in range(4 * k, end):
            edge = x < 5 * k or x >= end - k or y < 2 * k or y >= 10 * k
            rows[y][x] = PLAY_OUTLINE if edge else fill
    return [[(p + (255,)) if p else (0, 0, 0, 0) for p in row] for row in rows]


def tile(c, k):
    """The rounded blue tile that both application icons stand on."""
    c.fill(R.rrect(0.5 * k, 0.5 * k, 47.5 * k, 47.5 * k, 9.5 * k), R.solid(rgb('#0A2A63')))
    c.fill(R.rrect(1.5 * k, 1.5 * k, 46.5 * k, 46.5 * k, 8.5 * k), R.linear(0, 0, 0, 48 * k, BAND_STOPS))
    c.fill(R.rrect(2.5 * k, 2.0 * k, 45.5 * k, 20 * k, 7.5 * k),
           R.linear(0, 2 * k, 0, 20 * k, [(0.0, rgb('#FFFFFF', 0.3)), (1.0, rgb('#FFFFFF', 0.0))]))


def tonaro_icon(size, canvas=None):
    k = size / 48.0
    c = canvas or R.Canvas(size, size)
    tile(c, k)
    x0, y0, x1, y1 = 5 * k, 7 * k, 43 * k, 41 * k
    c.fill(R.rrect(x0, y0 + k, x1, y1 + k, 5 * k), R.solid(rgb('#061A40')), 0.5)
    c.fill(R.rrect(x0, y0, x1, y1, 5 * k), R.linear(0, y0, 0, y1, [(0.0, BODY_TOP), (1.0, BODY_BOTTOM)]))
    if size >= 24:
        lamps = [(-13.5, 2.6, 7.0), (-8.0, 3.0, 9.5), (8.0, 3.0, 9.5), (13.5, 2.6, 7.0)]
    else:
        lamps = [(-10.5, 4.0, 10.0), (10.5, 4.0, 10.0)]
    bottom = 37.5
    for dx, rx, ry in lamps:
        cx, cy = (24 + dx) * k, (bottom - ry) * k
        if size >= 32:
            draw_socket(c, cx, cy, rx * k, ry * k)
        draw_glass(c, cx, cy, rx * k, ry * k, RED_OFF, False)
    cx, cy, rx, ry = 24 * k, (bottom - 13.5) * k, 5.8 * k, 13.5 * k
    glow = c.mask(R.ellipse(cx, cy, rx + 1.5 * k, ry + 1.5 * k)).blurred(max(1, int(k + 0.5)), 2)
    c.paint(glow, R.solid(rgb('#D8FF80')), 0.7)
    draw_glass(c, cx, cy, rx, ry, GREEN_ON, True)
    return c


def metrova_icon(size, canvas=None):
    k = size / 48.0
    c = canvas or R.Canvas(size, size)
    tile(c, k)
    # Metronome: a lime-green pyramid on a dark plinth, pendulum swung to the right.
    body_pts = [(15 * k, 41 * k), (20.5 * k, 6 * k), (27.5 * k, 6 * k), (33 * k, 41 * k)]
    c.fill(R.transform(R.polygon(body_pts), dy=k), R.solid(rgb('#061A40')), 0.5)
    c.fill(R.polygon(body_pts), R.linear(15 * k, 0, 33 * k, 0, [(0.0, rgb('#D2F07A')), (1.0, rgb('#86B830'))]))
    face = [(19.5 * k, 37 * k), (22.5 * k, 10.5 * k), (25.5 * k, 10.5 * k), (28.5 * k, 37 * k)]
    c.fill(R.polygon(face), R.solid(rgb('#F4FADF')))
    if size >= 32:
        for i in range(5):
            y = (14 + 4.6 * i) * k
            c.fill(R.rect(23.2 * k, y, 24.8 * k, y + 0.9 * k), R.solid(rgb('#6A8F2A')))
    c.fill(R.rrect(11 * k, 38.5 * k, 37 * k, 44 * k, 2 * k), R.linear(0, 38.5 * k, 0, 44 * k,
                                                                    [(0.0, rgb('#3A3F46')), (1.0, rgb('#15181C'))]))
    arm = R.line(24 * k, 35 * k, 34 * k, 9 * k, max(1.6, 2.2 * k))
    c.fill(arm, R.solid(rgb('#15181C')))
    wx, wy = 24 * k + 10 * k * 0.72, 35 * k - 26 * k * 0.72
    weight = R.rotate(R.rrect(wx - 3.2 * k, wy - 2.2 * k, wx + 3.2 * k, wy + 2.2 * k, 1.0 * k), -1.2036, wx, wy)
    c.fill(weight, R.solid(rgb('#E8F0F8')))
    c.fill(R.ellipse(24 * k, 35 * k, 2.0 * k, 2.0 * k), R.solid(rgb('#E8F0F8')))
    return c


# Window-icon sizes beyond the classic four, in true colour only: the window
# manager is given every size of the icon file, and task switchers and docks of a
# 2x desktop (and the 32 pixel icon at 2x and 3x) take these rather than a 48
# pixel picture enlarged.
LARGE_ICON_SIZES = (64, 128)


def app_icon_images(draw):
    """256-colour images first, then true colour with alpha, each at 48, 32, 24, 16;
    then true colour at LARGE_ICON_SIZES."""
    renders = {s: draw(s).rgba8() for s in (48, 32, 24, 16) + LARGE_ICON_SIZES}
    return ([(renders[s], 8) for s in (48, 32, 24, 16)] + [(renders[s], 32) for s in (48, 32, 24, 16)] +
            [(renders[s], 32) for s in LARGE_ICON_SIZES])


# Desktop icon theme sizes beyond the icon file's: docks, application grids and
# software centres show these (installed in hicolor with the scalable one).
THEME_SIZES = (64, 128, 256)


def theme_icons(files, folder, name, draw):
    """The program's icon as PNG files at THEME_SIZES and as SVG, from the same code."""
    for size in THEME_SIZES:
        files['%sicons/%s_%d.png' % (folder, name, size)] = formats.png(draw(size).rgba8())
    files['%sicons/%s.svg' % (folder, name)] = draw(256, svg.SvgCanvas(256, 256)).svg()


def opaque_rows(canvas):
    return [[p + (255,) for p in row] for row in canvas.rgb8()]


# ---------------------------------------------------------------------------
# Output


# Scales of high-DPI desktops: each picture is drawn again at 2x and 3x and
# written beside the 1x file as NAME@2x.EXT and NAME@3x.EXT; the caption buttons
# carry their larger images inside the same icon file.
SCALES = (2, 3)


def scaled_name(rel, k):
    stem, ext = os.path.splitext(rel)
    return rel if k == 1 else '%s@%dx%s' % (stem, k, ext)


def pictures(scales=(1,) + SCALES):
    """Every picture: relative path -> file bytes, plus preview data for the docs."""
    files = {}
    shell = 'mini/shell/res/'
    for (kind, state) in CAPTION_FIELDS:
        images = [(opaque_rows(caption_button(kind, state)), 8)]
        images += [(opaque_rows(caption_button(kind, state, k)), 32) for k in scales if k > 1]
        files[shell + '%s_%s.ico' % (kind, state)] = formats.ico(images)

    ton = 'mini/tonaro/res/'
    rects = tuner_rects()
    for k in scales:
        bg = tonaro_background(k)
        files[scaled_name(ton + 'background.bmp', k)] = formats.bmp24(bg.rgb8())
        for name in LAMPS:
            box = rects[name]
            off = bg.crop(*box)
            on = off.copy()
            l, t = box[0], box[1]
            draw_lamp(on, name, (0, 0, box[2] - l, box[3] - t), lit=True)
            files[scaled_name(ton + 'lamp_%s_off.bmp' % name.lower(), k)] = formats.bmp24(off.rgb8())
            files[scaled_name(ton + 'lamp_%s_on.bmp' % name.lower(), k)] = formats.bmp24(on.rgb8())
    for number, (stem, colour) in sorted(SOLID_LAMPS.items()):
        files[ton + stem + '.bmp'] = formats.bmp4([[colour] * 48 for _ in range(48)])
    files[ton + 'tonaro.ico'] = formats.ico(app_icon_images(tonaro_icon))
    theme_icons(files, ton, 'tonaro', tonaro_icon)

    met = 'mini/metrova/res/'
    for k in scales:
        files[scaled_name(met + 'background.bmp', k)] = formats.bmp24(metrova_background(k).rgb8())
    for stem, fill in sorted(PLAY_TRIANGLE_FILLS.items()):
        # The button asks for 12 x 12; on a 2x or 3x desktop the icon loader takes
        # the 24 or 36 pixel image drawn here for that size.
        images = [(play_icon(fill), 8)] + [(play_icon(fill, k), 32) for k in scales if k > 1]
        files[met + stem + '.ico'] = formats.ico(images)
    files[met + 'metrova.ico'] = formats.ico(app_icon_images(metrova_icon))
    theme_icons(files, met, 'metrova', metrova_icon)
    return files


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--out', required=True, help='folder to write into (the repository root to update it)')
    ap.add_argument('--no-docs', action='store_true', help='write only the resource pictures')
    args = ap.parse_args(argv)
    files = pictures()
    if not args.no_docs:
        import preview
        files.update(preview.documents(files))
    for rel, data in sorted(files.items()):
        path = os.path.join(args.out, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
