#!/usr/bin/python3
"""Checks the display font: rebuilt byte for byte, the characters the tuner shows,
the marks inside the font cell, and that fontconfig takes the file as "Tonalis"."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..', '..'))
FONT = os.path.join(ROOT, 'system', 'tonalis.ttf')
sys.path.insert(0, os.path.join(ROOT, 'tools', 'font'))

from fontTools.ttLib import TTFont  # noqa: E402

import outlines  # noqa: E402

NEEDED = 'ABCDEFG0123456789-HI#\u266d\u266f'


class Font(unittest.TestCase):
    def test_builder_recreates_the_checked_in_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, 'tonalis.ttf')
            subprocess.run([sys.executable, os.path.join(ROOT, 'tools', 'font', 'build_font.py'), '--out', out],
                           check=True)
            with open(out, 'rb') as a, open(FONT, 'rb') as b:
                self.assertEqual(a.read(), b.read())

    def test_characters_names_and_cell(self):
        font = TTFont(FONT)
        self.assertEqual(font['name'].getDebugName(1), 'Tonalis')
        cmap = font.getBestCmap()
        for ch in NEEDED:
            self.assertIn(ord(ch), cmap, repr(ch))
        self.assertEqual(cmap[ord('#')], cmap[0x266F])
        glyf = font['glyf']
        for ch in NEEDED:
            g = glyf[cmap[ord(ch)]]
            self.assertGreater(g.numberOfContours, 0, repr(ch))
            # Nothing may stick out of the cell that text drawing reserves.
            self.assertGreaterEqual(g.yMin, -outlines.DESCENT, repr(ch))
            self.assertLessEqual(g.yMax, outlines.ASCENT, repr(ch))
        self.assertEqual(font['hhea'].ascent, font['OS/2'].usWinAscent)
        self.assertEqual(-font['hhea'].descent, font['OS/2'].usWinDescent)
        # The marks are the accidentals, larger and centred on the cell's middle.
        mid = (outlines.ASCENT - outlines.DESCENT) / 2
        for mark, sign in (('H', 0x266D), ('I', 0x266F)):
            m, s = glyf[cmap[ord(mark)]], glyf[cmap[sign]]
            self.assertGreater(m.yMax - m.yMin, s.yMax - s.yMin, mark)
            self.assertLess(abs((m.yMax + m.yMin) / 2 - mid), 40, mark)

    @unittest.skipIf(shutil.which('fc-scan') is None, 'fontconfig tools not installed')
    def test_fontconfig_reads_the_family_and_its_characters(self):
        out = subprocess.run(['fc-scan', '--format', '%{family}|%{charset}', FONT],
                             check=True, capture_output=True, text=True).stdout
        family, charset = out.split('|')
        self.assertEqual(family, 'Tonalis')
        self.assertIn('41-49', charset)
        self.assertIn('266d', charset)
        self.assertIn('266f', charset)


if __name__ == '__main__':
    unittest.main()
