#!/usr/bin/python3
"""Checks the compiled help file: it opens, holds the pages, and maps the programs'
context numbers to their topics."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'help'))

import build_help  # noqa: E402


def context_map(extracted):
    """Context number -> topic name, from the #IVB and #STRINGS files."""
    with open(os.path.join(extracted, '#IVB'), 'rb') as f:
        ivb = f.read()
    with open(os.path.join(extracted, '#STRINGS'), 'rb') as f:
        strings = f.read()
    size = struct.unpack_from('<I', ivb, 0)[0]
    out = {}
    for pos in range(4, 4 + size, 8):
        number, offset = struct.unpack_from('<II', ivb, pos)
        out[number] = strings[offset:strings.index(b'\0', offset)].decode('utf-8')
    return out


@unittest.skipIf(shutil.which('chmcmd') is None or shutil.which('extract_chmLib') is None,
                 'chmcmd (fp-utils) or extract_chmLib (libchm-bin) not installed')
class HelpFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        given = os.environ.get('MINI_HELP_FILE')
        cls.chm = given or os.path.join(cls.tmp.name, 'minihelp.chm')
        if not given:
            build_help.build(cls.chm)
        cls.out = os.path.join(cls.tmp.name, 'x')
        subprocess.run(['extract_chmLib', cls.chm, cls.out], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_pages_and_pictures_are_inside(self):
        for name in build_help.PAGES + ['style.css', 'tonaro.png', 'metrova.png', 'toc.hhc', 'index.hhk']:
            self.assertTrue(os.path.isfile(os.path.join(self.out, name)), name)
        with open(os.path.join(self.out, 'tonaro.html'), encoding='utf-8') as f:
            self.assertIn('Reference pitch', f.read())

    def test_context_numbers_lead_to_the_programs_topics(self):
        topics = context_map(self.out)
        # The compiler records the topic with the path it was compiled from; the
        # topic is the page of that name inside the file.
        self.assertEqual({n: os.path.basename(t) for n, t in topics.items()},
                         {131176: 'tonaro.html', 131174: 'metrova.html'})


if __name__ == '__main__':
    unittest.main()
