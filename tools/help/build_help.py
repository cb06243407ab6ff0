#!/usr/bin/python3
"""Compiles the help file minihelp.chm from the pages in help/.

    tools/help/build_help.py --out build/minihelp.chm

The pages are staged in a temporary folder with the project file, contents and
index written here, and two window pictures made from the checked-in backgrounds;
Free Pascal's chmcmd compiles them. The project maps the help context numbers the
programs ask for (0x20000 plus the main dialog's template number) to their pages.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'artwork'))

HELP_DIR = os.path.join(ROOT, 'help')
PAGES = ['index.html', 'tonaro.html', 'metrova.html']
TITLE = 'Tonaro and Metrova Help'

# Context number -> (symbol, page): 0x20000 + 104 (tuner) and 0x20000 + 102 (beat program).
CONTEXTS = {0x20000 + 104: ('IDH_TONARO', 'tonaro.html'),
            0x20000 + 102: ('IDH_METROVA', 'metrova.html')}

TOC = [('Tonaro and Metrova', 'index.html'), ('Tuning with Tonaro', 'tonaro.html'),
       ('Keeping time with Metrova', 'metrova.html')]
KEYWORDS = [('beat', 'metrova.html'), ('instrument key', 'tonaro.html'), ('lamps', 'tonaro.html'),
            ('maximised view', 'tonaro.html'), ('Metrova', 'metrova.html'),
            ('reference pitch', 'tonaro.html'), ('stay on top', 'index.html'),
            ('tempo', 'metrova.html'), ('time signature', 'metrova.html'), ('Tonaro', 'tonaro.html'),
            ('volume', 'metrova.html')]


def project():
    lines = ['[OPTIONS]', 'Compatibility=1.1 or later', 'Compiled file=minihelp.chm',
             'Contents file=toc.hhc', 'Index file=index.hhk', 'Default topic=index.html',
             'Display compile progress=No', 'Full-text search=Yes', 'Language=0x409 English (United States)',
             'Title=' + TITLE, '', '[FILES]'] + PAGES + ['style.css', 'tonaro.png', 'metrova.png', '', '[ALIAS]']
    lines += ['%s=%s' % (sym, page) for _, (sym, page) in sorted(CONTEXTS.items())]
    lines += ['', '[MAP]']
    lines += ['#define %s %d' % (sym, num) for num, (sym, _) in sorted(CONTEXTS.items())]
    return '\r\n'.join(lines + ['', ''])


def _sitemap(entries):
    out = ['<!DOCTYPE HTML PUBLIC "-//IETF//DTD HTML//EN">', '<html><head></head><body>',
           '<object type="text/site properties"><param name="Window Styles" value="0x800025"></object>', '<ul>']
    for name, page in entries:
        out += ['<li><object type="text/sitemap">', '<param name="Name" value="%s">' % name,
                '<param name="Local" value="%s">' % page, '</object>']
    out += ['</ul>', '</body></html>', '']
    return '\r\n'.join(out)


def pictures():
    """The two window pictures: the tuner with a reading, the beat program's background."""
    import formats
    import preview
    files = {}
    for rel in ['mini/tonaro/res/background.bmp', 'mini/tonaro/res/lamp_sharp1_on.bmp',
                'mini/metrova/res/background.bmp']:
        with open(os.path.join(ROOT, rel), 'rb') as f:
            files[rel] = f.read()
    metrova = formats.read_bmp(files['mini/metrova/res/background.bmp'])['rows']
    return {'tonaro.png': formats.png(preview._tuner_lit(files)), 'metrova.png': formats.png(metrova)}


def build(out, chmcmd='chmcmd'):
    with tempfile.TemporaryDirectory() as stage:
        for name in PAGES + ['style.css']:
            shutil.copy(os.path.join(HELP_DIR, name), os.path.join(stage, name))
        for name, data in pictures().items():
            with open(os.path.join(stage, name), 'wb') as f:
                f.write(data)
        texts = {'minihelp.hhp': project(), 'toc.hhc': _sitemap(TOC), 'index.hhk': _sitemap(KEYWORDS)}
        for name, text in texts.items():
            with open(os.path.join(stage, name), 'w', newline='') as f:
                f.write(text)
        run = subprocess.run([chmcmd, '--no-html-scan', 'minihelp.hhp'], cwd=stage,
                             capture_output=True, text=True)
        result = os.path.join(stage, 'minihelp.chm')
        if run.returncode != 0 or not os.path.exists(result):
            sys.stderr.write(run.stdout + run.stderr)
            raise SystemExit('chmcmd failed')
        os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
        shutil.copy(result, out)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--out', required=True, help='path of the .chm file to write')
    ap.add_argument('--chmcmd', default='chmcmd', help='the help compiler')
    args = ap.parse_args(argv)
    build(args.out, args.chmcmd)
    return 0


if __name__ == '__main__':
    sys.exit(main())
