#!/usr/bin/python3
"""Builds the display font "Tonalis" (a TrueType file) from the outlines in outlines.py.

    tools/font/build_font.py --out system/tonalis.ttf

The file holds the note letters A-G, the digits, "-", the sharp and flat signs
(U+266F, U+266D, and "#" for the sharp) and the two marks that the tuner draws
beside its lamp row: "H" is a large flat sign, "I" a large sharp sign. The output
carries fixed dates, so building twice gives the same bytes.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fontTools.fontBuilder import FontBuilder  # noqa: E402
from fontTools.pens.ttGlyphPen import TTGlyphPen  # noqa: E402

import outlines  # noqa: E402

FAMILY = 'Tonalis'
VERSION = 1.0
# 2024-01-01 00:00:00 in seconds since 1904-01-01, the font epoch.
FIXED_DATE = 3786825600

NAMES = {' ': 'space', '-': 'hyphen', '#': 'numbersign', '\u266d': 'uni266D', '\u266f': 'uni266F',
         '0': 'zero', '1': 'one', '2': 'two', '3': 'three', '4': 'four', '5': 'five', '6': 'six',
         '7': 'seven', '8': 'eight', '9': 'nine'}


def glyph_name(ch):
    return NAMES.get(ch, ch)


def draw(glyph):
    pen = TTGlyphPen(None)
    for c in glyph.contours:
        pen.moveTo(c[0])
        for seg in c[1:]:
            if seg[0] == 'L':
                pen.lineTo(seg[1])
            else:
                pen.qCurveTo(seg[1], seg[2])
        pen.closePath()
    return pen.glyph()


def build():
    glyphs = outlines.tonalis_glyphs()
    chars = sorted(ch for ch in glyphs if ch != '.notdef')
    # '#' shares the sharp sign's outline but needs no glyph of its own.
    shapes = [ch for ch in chars if ch != '#']
    order = ['.notdef'] + [glyph_name(ch) for ch in shapes]
    fb = FontBuilder(1000, isTTF=True)
    fb.font.recalcTimestamp = False
    fb.setupGlyphOrder(order)
    cmap = {ord(ch): glyph_name(ch if ch != '#' else '\u266f') for ch in chars}
    fb.setupCharacterMap(cmap)
    glyf = {'.notdef': draw(glyphs['.notdef'])}
    metrics = {'.notdef': glyphs['.notdef'].advance}
    for ch in shapes:
        glyf[glyph_name(ch)] = draw(glyphs[ch])
        metrics[glyph_name(ch)] = glyphs[ch].advance
    fb.setupGlyf(glyf)
    hmtx = {}
    for name in order:
        g = fb.font['glyf'][name]
        g.recalcBounds(fb.font['glyf'])
        hmtx[name] = (metrics[name], getattr(g, 'xMin', 0) if g.numberOfContours else 0)
    fb.setupHorizontalMetrics(hmtx)
    fb.setupHorizontalHeader(ascent=outlines.ASCENT, descent=-outlines.DESCENT, lineGap=0)
    version = 'Version %.3f' % VERSION
    fb.setupNameTable({
        'copyright': 'Copyright Halvern, Inc.',
        'familyName': FAMILY,
        'styleName': 'Regular',
        'uniqueFontIdentifier': '%s Regular %s' % (FAMILY, version),
        'fullName': FAMILY,
        'version': version,
        'psName': FAMILY + '-Regular',
    })
    advances = [metrics[n] for n in order if metrics[n]]
    fb.setupOS2(sTypoAscender=outlines.ASCENT, sTypoDescender=-outlines.DESCENT, sTypoLineGap=0,
                usWinAscent=outlines.ASCENT, usWinDescent=outlines.DESCENT,
                sxHeight=outlines.XHEIGHT, sCapHeight=outlines.CAP,
                xAvgCharWidth=(sum(advances) + len(advances) // 2) // len(advances),
                usWeightClass=500, achVendID='HLVN', fsType=0,
                ulUnicodeRange1=1, ulCodePageRange1=1)
    fb.setupPost()
    fb.setupHead(unitsPerEm=1000, created=FIXED_DATE, modified=FIXED_DATE, fontRevision=VERSION)
    from fontTools.ttLib import newTable
    gasp = newTable('gasp')
    gasp.gaspRange = {0xFFFF: 0x000F}  # smooth and grid-fit at every size
    fb.font['gasp'] = gasp
    return fb.font


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--out', required=True, help='path of the .ttf file to write')
    args = ap.parse_args(argv)
    font = build()
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    font.save(args.out)
    return 0


if __name__ == '__main__':
    sys.exit(main())
