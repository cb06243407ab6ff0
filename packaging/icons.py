#!/usr/bin/python3
"""Writes the true-colour images of a program's icon (the artwork generator's .ico)
as the PNG files of a desktop icon theme: OUT/<n>x<n>/apps/NAME.png."""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools', 'artwork'))
import formats  # noqa: E402


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--ico', required=True)
    ap.add_argument('--name', required=True, help='icon name, without .png')
    ap.add_argument('--out', required=True, help='theme folder, e.g. build/.../hicolor')
    ap.add_argument('--sizes', default='16,24,32,48')
    args = ap.parse_args(argv)
    with open(args.ico, 'rb') as f:
        images = formats.read_ico(f.read())
    rgba = {img['width']: img['rows'] for img in images if img['bits'] == 32 and img['width'] == img['height']}
    for size in (int(s) for s in args.sizes.split(',')):
        if size not in rgba:
            print(f'icons.py: {args.ico} has no {size}x{size} true-colour image', file=sys.stderr)
            return 1
        folder = os.path.join(args.out, f'{size}x{size}', 'apps')
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, args.name + '.png'), 'wb') as f:
            f.write(formats.png(rgba[size]))
    return 0


if __name__ == '__main__':
    sys.exit(main())
