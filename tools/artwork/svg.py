"""A canvas with the drawing calls of raster.Canvas that writes SVG instead of
pixels, so that a picture drawn by the generator (the application icons) also
exists as a scalable file made by the same code.

Shapes become paths (non-zero winding, as the rasteriser fills them), solid,
linear and radial paints become fills and gradients, and a blurred mask becomes a
Gaussian blur of the same spread as the rasteriser's repeated box filters.
"""

import math


def _num(v):
    s = '%.3f' % v
    s = s.rstrip('0').rstrip('.')
    return '0' if s in ('-0', '') else s


def _colour(c):
    r, g, b, a = c
    hexcode = '#%02X%02X%02X' % tuple(max(0, min(255, int(v * 255.0 + 0.5))) for v in (r, g, b))
    return hexcode, a


class SvgMask:
    def __init__(self, shape, blur=0.0):
        self.shape = shape
        self.blur = blur  # standard deviation in drawing units

    def blurred(self, radius, passes=3):
        # A box filter of width 2r + 1 has variance ((2r + 1)^2 - 1) / 12; passes add.
        var = passes * ((2 * radius + 1) ** 2 - 1) / 12.0
        return SvgMask(self.shape, math.sqrt(self.blur ** 2 + var))


class SvgCanvas:
    def __init__(self, w, h):
        self.w, self.h, self.k = w, h, 1
        self.defs = []
        self.body = []
        self.count = 0

    def _id(self, kind):
        self.count += 1
        return '%s%d' % (kind, self.count)

    def _stops(self, stops):
        out = []
        for t, c in stops:
            hexcode, a = _colour(c)
            opacity = '' if a >= 1.0 else ' stop-opacity="%s"' % _num(a)
            out.append('<stop offset="%s" stop-color="%s"%s/>' % (_num(t), hexcode, opacity))
        return ''.join(out)

    def _fill(self, paint):
        spec = getattr(paint, 'spec', None)
        if spec is None:
            raise ValueError('the SVG writer knows solid, linear and radial paints only')
        if spec[0] == 'solid':
            hexcode, a = _colour(spec[1])
            return 'fill="%s"' % hexcode + ('' if a >= 1.0 else ' fill-opacity="%s"' % _num(a))
        gid = self._id('g')
        if spec[0] == 'linear':
            x0, y0, x1, y1 = spec[1]
            self.defs.append('<linearGradient id="%s" gradientUnits="userSpaceOnUse" x1="%s" y1="%s" x2="%s" y2="%s">'
                             '%s</linearGradient>' % (gid, _num(x0), _num(y0), _num(x1), _num(y1),
                                                      self._stops(spec[2])))
        else:
            cx, cy, rx, ry = spec[1]
            self.defs.append('<radialGradient id="%s" gradientUnits="userSpaceOnUse" cx="%s" cy="%s" r="%s" '
                             'gradientTransform="translate(%s %s) scale(1 %s) translate(%s %s)">%s</radialGradient>'
                             % (gid, _num(cx), _num(cy), _num(rx), _num(cx), _num(cy), _num(ry / rx), _num(-cx),
                                _num(-cy), self._stops(spec[2])))
        return 'fill="url(#%s)"' % gid

    def mask(self, shape):
        return SvgMask(shape)

    def paint(self, mask, paint, alpha=1.0):
        d = ' '.join('M' + ' L'.join('%s %s' % (_num(x), _num(y)) for x, y in cont) + ' Z'
                     for cont in mask.shape if cont)
        attrs = [self._fill(paint)]
        if alpha < 1.0:
            attrs.append('opacity="%s"' % _num(alpha))
        if mask.blur > 0:
            fid = self._id('f')
            self.defs.append('<filter id="%s" x="-50%%" y="-50%%" width="200%%" height="200%%">'
                             '<feGaussianBlur stdDeviation="%s"/></filter>' % (fid, _num(mask.blur)))
            attrs.append('filter="url(#%s)"' % fid)
        self.body.append('<path d="%s" %s/>' % (d, ' '.join(attrs)))

    def fill(self, shape, paint, alpha=1.0):
        self.paint(self.mask(shape), paint, alpha)

    def svg(self):
        return ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
                '<defs>%s</defs>\n%s\n</svg>\n' % (self.w, self.h, self.w, self.h, '\n'.join(self.defs),
                                                   '\n'.join(self.body))).encode('utf-8')
