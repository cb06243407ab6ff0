"""PNG previews of the generated pictures and the page that shows them, docs/artwork.md.

The previews are made from the written BMP and ICO bytes (read back with
formats.py), so they show exactly what the programs load.
"""

import formats
import generate as G
import outlines
import raster as R

PAPER = (246, 247, 242)


def _scale(rows, k):
    return [[p for p in row for _ in range(k)] for row in rows for _ in range(k)]


def _flatten(rows, mask=None, paper=PAPER):
    """Opaque RGB rows: alpha and masked pixels composited over `paper`."""
    out = []
    for y, row in enumerate(rows):
        line = []
        for x, p in enumerate(row):
            if mask is not None and mask[y][x]:
                line.append(paper)
            elif len(p) == 4:
                a = p[3]
                line.append(tuple((p[i] * a + paper[i] * (255 - a) + 127) // 255 for i in range(3)))
            else:
                line.append(p)
        out.append(line)
    return out


def _row_of(images, gap, paper=PAPER, align='bottom'):
    """Pictures side by side with `gap` pixels between them."""
    h = max(len(im) for im in images)
    w = sum(len(im[0]) for im in images) + gap * (len(images) + 1)
    out = [[paper] * w for _ in range(h + 2 * gap)]
    x = gap
    for im in images:
        top = gap + (h - len(im) if align == 'bottom' else 0)
        for y, row in enumerate(im):
            out[top + y][x:x + len(row)] = row
        x += len(im[0]) + gap
    return out


def _over(base, top, x0, y0, mask=None):
    out = [list(r) for r in base]
    for y, row in enumerate(top):
        for x, p in enumerate(row):
            if mask is None or not mask[y][x]:
                out[y0 + y][x0 + x] = p
    return out


def _icon_rows(img):
    if img['bits'] == 32:
        return _flatten(img['rows'])
    return _flatten(img['rows'], img['mask'])


def _tuner_lit(files):
    """The tuner at its design size with a reading: Sharp1 lit, the note and the marks
    drawn in the display font, as the running program shows them."""
    bg = formats.read_bmp(files['mini/tonaro/res/background.bmp'])['rows']
    rects = G.tuner_rects()
    on = formats.read_bmp(files['mini/tonaro/res/lamp_sharp1_on.bmp'])['rows']
    rows = _over(bg, on, rects['Sharp1'][0], rects['Sharp1'][1])
    c = R.Canvas(len(rows[0]), len(rows), (0, 0, 0, 1))
    c.px = [tuple(v / 255.0 for v in p) + (1.0,) for row in rows for p in row]
    glyphs = outlines.tonalis_glyphs()
    ink = R.solid((0.0, 0.0, 0.0, 1.0))
    # Marks: a font cell 25 pixels high centred on each mark zone.
    for name, ch in (('leftmark', 'H'), ('rightmark', 'I')):
        l, t, r, b = rects[name]
        cell = 25.0
        k = cell / (outlines.ASCENT + outlines.DESCENT)
        g = glyphs[ch]
        x = (l + r) / 2.0 - g.advance * k / 2.0
        base = (t + b) / 2.0 - cell / 2.0 + outlines.ASCENT * k
        c.fill([[(x + px * k, base - py * k) for px, py in p] for p in g.flatten()], ink)
    # Note label "E" in a 17-pixel cell.
    l, t, r, b = rects['note']
    k = 17.0 / (outlines.ASCENT + outlines.DESCENT)
    text = 'E'
    width = sum(glyphs[ch].advance for ch in text) * k
    x = (l + r) / 2.0 - width / 2.0
    base = (t + b) / 2.0 - 8.5 + outlines.ASCENT * k
    shape = []
    for ch in text:
        shape += [[(x + px * k, base - py * k) for px, py in p] for p in glyphs[ch].flatten()]
        x += glyphs[ch].advance * k
    c.fill(shape, ink)
    return c.rgb8()


def _font_sample():
    glyphs = outlines.tonalis_glyphs()
    lines = ['C\u266f4  D\u266d2  A  440', 'ABCDEFG 0123456789 -', 'H  I']
    sizes = [40, 24, 48]
    height = sum(int(s * 1.15) for s in sizes) + 16
    width = 560
    c = R.Canvas(width, height, tuple(v / 255.0 for v in PAPER) + (1.0,))
    y = 8
    shape = []
    for text, px in zip(lines, sizes):
        k = px / float(outlines.ASCENT + outlines.DESCENT)
        x, base = 10.0, y + outlines.ASCENT * k
        for ch in text:
            g = glyphs[ch]
            shape += [[(x + qx * k, base - qy * k) for qx, qy in p] for p in g.flatten()]
            x += g.advance * k
        y += int(px * 1.15)
    c.fill(shape, R.solid((0.1, 0.12, 0.1, 1.0)))
    return c.rgb8()


PAGE = """# Artwork

All pictures of Tonaro and Metrova are drawn by `tools/artwork/generate.py` from code
(`tools/artwork/raster.py` is the renderer) and written as BMP and ICO files into each
program's `res/` folder. The display font "Tonalis" comes from `tools/font/build_font.py`.
Regenerate everything with

    /usr/bin/python3 tools/artwork/generate.py --out .
    /usr/bin/python3 tools/font/build_font.py --out system/tonalis.ttf

The previews below are made from the written files (enlarged without smoothing where
marked).

## Tonaro

Background, 299 × 154, bitmap 146 (`mini/tonaro/res/background.bmp`), shown at 2×:

![Tonaro background](img/tonaro_background.png)

With a reading (Sharp1 lit, the note and the two marks in "Tonalis"), 2×:

![Tonaro with a reading](img/tonaro_reading.png)

Lamp pictures, cut from the background at the lamps' places; off row above, on row
below, Flat4 to Sharp4, 3×:

![Lamps](img/tonaro_lamps.png)

| Lamp | Off | On | File stem |
|---|---|---|---|
{lamp_rows}

Maximised view, 48 × 48, 16 colours: 133 `max_center_on`, 134 `max_side_off`,
135 `max_side_on`, 136 `max_center_off`:

![Solid lamps](img/tonaro_solid.png)

Application icon 128 (`mini/tonaro/res/tonaro.ico`: 48, 32, 24, 16 pixels, true colour
with alpha, then the 256-colour images), 2×:

![Tonaro icon](img/tonaro_icon.png)

## Metrova

Background, 269 × 81, bitmap 136 (`mini/metrova/res/background.bmp`), 2×:

![Metrova background](img/metrova_background.png)

Play/pause pictures, 12 × 12, 256 colours with mask: 129 `play_off`, 130 `play_on`,
shown on the button's pill at 4×:

![Play icons](img/play_icons.png)

Application icon 128 (`mini/metrova/res/metrova.ico`), 2×:

![Metrova icon](img/metrova_icon.png)

## Caption buttons

13 × 13, 256 colours, opaque (`mini/shell/res/`), 4×: push-pin normal, hot, pressed,
inactive, then the cross likewise.

![Caption buttons](img/caption_buttons.png)

| Picture | File | Tonaro | Metrova |
|---|---|---|---|
{caption_rows}

## Tonalis

Note texts, digits, the accidentals and the marks "H" (flat) and "I" (sharp):

![Tonalis](img/tonalis.png)
"""


def documents(files):
    docs = {}

    def put(name, rows, k=1):
        docs['docs/img/' + name] = formats.png(_scale(rows, k))

    ton = formats.read_bmp(files['mini/tonaro/res/background.bmp'])['rows']
    met = formats.read_bmp(files['mini/metrova/res/background.bmp'])['rows']
    put('tonaro_background.png', ton, 2)
    put('metrova_background.png', met, 2)
    put('tonaro_reading.png', _tuner_lit(files), 2)

    offs, ons, lamp_rows = [], [], []
    for name in G.LAMPS:
        stem = 'lamp_%s' % name.lower()
        offs.append(formats.read_bmp(files['mini/tonaro/res/%s_off.bmp' % stem])['rows'])
        ons.append(formats.read_bmp(files['mini/tonaro/res/%s_on.bmp' % stem])['rows'])
        off_id, on_id = G.LAMP_RESOURCES[name]
        lamp_rows.append('| %s | %d | %d | `%s_off`, `%s_on` |' % (name, off_id, on_id, stem, stem))
    top, bottom = _row_of(offs, 2), _row_of(ons, 2)
    put('tonaro_lamps.png', top + bottom, 3)
    solids = [formats.read_bmp(files['mini/tonaro/res/%s.bmp' % G.SOLID_LAMPS[n][0]])['rows']
              for n in sorted(G.SOLID_LAMPS)]
    put('tonaro_solid.png', _row_of(solids, 6))

    for prog in ('tonaro', 'metrova'):
        imgs = formats.read_ico(files['mini/%s/res/%s.ico' % (prog, prog)])
        put('%s_icon.png' % prog, _row_of([_icon_rows(i) for i in imgs], 4), 2)

    x0, y0, x1, y1 = G.metrova_play_rect()
    pill = [row[x0 - 3:x1 + 3] for row in met[y0 - 3:y1 + 3]]
    shots = []
    for stem in ('play_off', 'play_on'):
        img = formats.read_ico(files['mini/metrova/res/%s.ico' % stem])[0]
        shots.append(_over(pill, img['rows'], 3 + 30, 3 + 4, img['mask']))
    put('play_icons.png', _row_of(shots, 4), 4)

    caps, caption_rows = [], []
    for kind in ('pin', 'close'):
        for state in ('normal', 'hot', 'pressed', 'inactive'):
            name = 'mini/shell/res/%s_%s.ico' % (kind, state)
            caps.append(formats.read_ico(files[name])[0]['rows'])
            t, m = G.CAPTION_IDS[(kind, state)]
            caption_rows.append('| `IDI_%s_%s` (field %s) | `%s` | %d | %d |' % (
                kind.upper(), state.upper(), G.CAPTION_FIELDS[(kind, state)], name, t, m))
    put('caption_buttons.png', _row_of(caps, 3, paper=(90, 96, 104)), 4)
    put('tonalis.png', _font_sample())

    page = PAGE.replace('{lamp_rows}', '\n'.join(lamp_rows)).replace('{caption_rows}', '\n'.join(caption_rows))
    docs['docs/artwork.md'] = page.encode('utf-8')
    return docs
