"""Writers and readers for the picture files: BMP, ICO and PNG.

Pixels come as rows (top row first) of tuples: (r, g, b) for opaque pictures,
(r, g, b, a) for icons. Nothing time- or machine-dependent goes into the files.
"""

import struct
import zlib

PIXELS_PER_METRE = 3780  # 96 dots per inch

# The standard 16-colour palette, in the order 4-bit pictures use it.
VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
         (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
         (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def _stride(width, bits):
    return (width * bits + 31) // 32 * 4


def _info_header(width, height, bits, image_bytes, colours):
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, image_bytes,
                       PIXELS_PER_METRE, PIXELS_PER_METRE, colours, 0)


def _pack_rows(rows, bits, index=None):
    """Bottom-up pixel rows, each padded to four bytes."""
    width = len(rows[0])
    stride = _stride(width, bits)
    out = bytearray()
    for row in reversed(rows):
        line = bytearray()
        if bits == 24:
            for r, g, b in row:
                line += bytes((b, g, r))
        elif bits == 32:
            for r, g, b, a in row:
                line += bytes((b, g, r, a))
        elif bits == 8:
            line += bytes(index[p] for p in row)
        elif bits == 4:
            idx = [index[p] for p in row]
            if len(idx) % 2:
                idx.append(0)
            line += bytes((idx[i] << 4) | idx[i + 1] for i in range(0, len(idx), 2))
        elif bits == 1:
            for i in range(0, width, 8):
                byte = 0
                for k, v in enumerate(row[i:i + 8]):
                    if v:
                        byte |= 0x80 >> k
                line.append(byte)
        line += bytes(stride - len(line))
        out += line
    return bytes(out)


def bmp24(rows):
    width, height = len(rows[0]), len(rows)
    pixels = _pack_rows(rows, 24)
    header = _info_header(width, height, 24, len(pixels), 0)
    offset = 14 + len(header)
    return struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset) + header + pixels


def bmp4(rows, palette=VGA16):
    """A 16-colour picture; every pixel's colour must be in `palette`."""
    width, height = len(rows[0]), len(rows)
    index = {c: i for i, c in enumerate(palette)}
    pixels = _pack_rows(rows, 4, index)
    header = _info_header(width, height, 4, len(pixels), 16)
    pal = b''.join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + len(header) + len(pal)
    return struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset) + header + pal + pixels


def _icon_image(rows, bits):
    """One icon image: header, palette (8-bit), colour rows and the AND mask.

    An 8-bit image takes (r, g, b, a) rows, treats alpha below 128 as transparent
    and maps colours through a palette made by `quantize`; a 32-bit image keeps
    its alpha and carries a mask that marks the fully transparent pixels.
    """
    width, height = len(rows[0]), len(rows)
    if bits == 8:
        opaque = [[(r, g, b) if a >= 128 else None for r, g, b, a in row] for row in rows]
        # Entry 0 is black and kept for the transparent pixels: drawing puts the
        # colour there through XOR after the mask's AND, so it must be zero.
        palette, mapping = quantize([p for row in opaque for p in row if p is not None], 255)
        palette = [(0, 0, 0)] + list(palette)
        colour_rows = [[mapping[p] + 1 if p is not None else 0 for p in row] for row in opaque]
        pal = b''.join(bytes((b, g, r, 0)) for r, g, b in palette)
        pal += bytes(4 * (256 - len(palette)))
        colour = _pack_rows(colour_rows, 8, list(range(256)))
        mask_rows = [[p is None for p in row] for row in opaque]
    else:
        pal = b''
        colour = _pack_rows([[(r, g, b, a) if a else (0, 0, 0, 0) for r, g, b, a in row]
                             for row in rows], 32)
        mask_rows = [[a == 0 for r, g, b, a in row] for row in rows]
    mask = _pack_rows(mask_rows, 1)
    header = _info_header(width, 2 * height, bits, len(colour) + len(mask), 0)
    return header + pal + colour + mask


def ico(images):
    """An icon file from (rows, bits) pairs, in the given order."""
    blobs = [(len(rows[0]), len(rows), bits, _icon_image(rows, bits)) for rows, bits in images]
    out = bytearray(struct.pack('<HHH', 0, 1, len(blobs)))
    offset = 6 + 16 * len(blobs)
    for w, h, bits, blob in blobs:
        out += struct.pack('<BBBBHHII', w % 256, h % 256, 0, 0, 1, bits, len(blob), offset)
        offset += len(blob)
    for *_, blob in blobs:
        out += blob
    return bytes(out)


def quantize(colours, limit):
    """Palette of at most `limit` colours for the given list, and each colour's index.

    With few enough distinct colours the palette is exact; otherwise a median cut
    splits the colour box with the widest channel at its median until there are
    `limit` boxes, each represented by its mean. Order follows the sorted colours,
    so the result depends only on the input.
    """
    counts = {}
    for c in colours:
        counts[c] = counts.get(c, 0) + 1
    distinct = sorted(counts)
    if not distinct:
        return [(0, 0, 0)], {}
    if len(distinct) <= limit:
        return distinct, {c: i for i, c in enumerate(distinct)}
    boxes = [distinct]
    while len(boxes) < limit:
        best, best_range, best_ch = None, -1, 0
        for bi, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for ch in range(3):
                lo = min(c[ch] for c in box)
                hi = max(c[ch] for c in box)
                if hi - lo > best_range:
                    best, best_range, best_ch = bi, hi - lo, ch
        if best is None:
            break
        box = sorted(boxes[best], key=lambda c: (c[best_ch], c))
        half = len(box) // 2
        boxes[best:best + 1] = [box[:half], box[half:]]
    palette, mapping = [], {}
    for box in boxes:
        n = sum(counts[c] for c in box)
        mean = tuple((sum(c[ch] * counts[c] for c in box) + n // 2) // n for ch in range(3))
        palette.append(mean)
    for c in distinct:
        mapping[c] = min(range(len(palette)),
                         key=lambda i: (sum((a - b) ** 2 for a, b in zip(c, palette[i])), i))
    return palette, mapping


def png(rows):
    """A PNG of (r, g, b) or (r, g, b, a) rows."""
    width, height = len(rows[0]), len(rows)
    channels = len(rows[0][0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for p in row:
            raw += bytes(p)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    colour_type = 6 if channels == 4 else 2
    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, colour_type, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


# ---------------------------------------------------------------------------
# Readers (used by the tests and by the preview writer)


def _read_dib(data, offset, icon):
    size, width, height, planes, bits, compression = struct.unpack_from('<IiiHHI', data, offset)
    colours = struct.unpack_from('<I', data, offset + 32)[0]
    if icon:
        height //= 2
    assert compression == 0 and height > 0, 'only uncompressed bottom-up pictures'
    pal_count = (colours or (1 << bits)) if bits <= 8 else 0
    pal_at = offset + size
    palette = [(data[pal_at + 4 * i + 2], data[pal_at + 4 * i + 1], data[pal_at + 4 * i])
               for i in range(pal_count)]
    pix_at = pal_at + 4 * pal_count
    stride = _stride(width, bits)
    rows = []
    for y in range(height):
        line = data[pix_at + (height - 1 - y) * stride:]
        row = []
        for x in range(width):
            if bits == 24:
                row.append((line[3 * x + 2], line[3 * x + 1], line[3 * x]))
            elif bits == 32:
                row.append((line[4 * x + 2], line[4 * x + 1], line[4 * x], line[4 * x + 3]))
            elif bits == 8:
                row.append(palette[line[x]])
            elif bits == 4:
                row.append(palette[(line[x // 2] >> (0 if x % 2 else 4)) & 15])
        rows.append(row)
    mask = None
    if icon:
        mask_at = pix_at + stride * height
        mstride = _stride(width, 1)
        mask = [[bool(data[mask_at + (height - 1 - y) * mstride + x // 8] & (0x80 >> (x % 8)))
                 for x in range(width)] for y in range(height)]
    return {'width': width, 'height': height, 'bits': bits, 'rows': rows, 'mask': mask,
            'palette': palette}


def read_bmp(data):
    assert data[:2] == b'BM'
    return _read_dib(data, 14, icon=False)


def read_ico(data):
    reserved, kind, count = struct.unpack_from('<HHH', data, 0)
    assert reserved == 0 and kind == 1
    images = []
    for i in range(count):
        w, h, _, _, planes, bits, size, offset = struct.unpack_from('<BBBBHHII', data, 6 + 16 * i)
        img = _read_dib(data, offset, icon=True)
        img['entry'] = (w, h, bits, size)
        images.append(img)
    return images
