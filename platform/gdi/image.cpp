// BMP and ICO decoding into plain images. The bytes come from outside (resource
// files), so every size and offset is checked before anything is read. Bitmaps and
// icons made from them are icon.cpp.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "platform/gdi/objects.h"
#include "platform/gdi/raster.h"

using namespace miniwin::gdi;
using namespace miniwin::gdi::detail;

namespace {

// These limits bound every buffer before it is allocated: at most 16384 per side and 2^26 pixels
// in all (256 MiB at 4 bytes each).
constexpr std::uint64_t kMaxDimension = 16384;
constexpr std::uint64_t kMaxPixels = 1ull << 26;

// Little-endian reads; the span index is unchecked, so each caller must first check that the bytes
// are there.
std::uint16_t U16(std::span<const BYTE> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t U32(std::span<const BYTE> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

template <class T>
std::optional<T> Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return std::nullopt;
}

// The parsed fields of a DIB header with its palette, ready to read pixels.
struct Dib {
  int width = 0;
  int height = 0;      // rows of the colour image (half the header's for icons)
  bool topDown = false;
  int bitCount = 0;
  std::vector<std::uint32_t> palette;  // XRGB
  std::uint32_t masks[3] = {0, 0, 0};  // BI_BITFIELDS red, green, blue
  std::size_t headerEnd = 0;           // header, masks and palette: where pixels may start
  // Bytes per row, padded to a multiple of 4.
  std::size_t stride = 0;
};

// Example: width 3 at 24 bits gives (72 + 31) / 32 × 4 = 12 bytes; width 10 at 1 bit gives 4.
std::size_t Stride(int width, int bits) { return ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4; }

// Parses the header and palette at the start of `b`. `icon` halves the height (the
// AND mask follows the colour rows).
std::optional<Dib> ParseDibHeader(std::span<const BYTE> b, bool icon, std::string* error) {
  // At least the 4-byte header size is needed to choose a layout.
  if (b.size() < 4) return Fail<Dib>(error, "truncated bitmap header");
  const std::uint32_t headerSize = U32(b, 0);
  Dib d;
  std::uint32_t compression = BI_RGB;
  std::uint32_t clrUsed = 0;
  std::uint32_t sizeImage = 0;
  std::uint64_t rawHeight = 0;
  bool core = false;
  // The 12-byte core header has 16-bit unsigned width and height, no compression or colour count,
  // and 3-byte palette entries.
  if (headerSize == 12) {
    if (b.size() < 12) return Fail<Dib>(error, "truncated bitmap header");
    core = true;
    d.width = U16(b, 4);
    rawHeight = U16(b, 6);
    if (U16(b, 8) != 1) return Fail<Dib>(error, "bitmap planes must be 1");
    d.bitCount = U16(b, 10);
  } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
    if (b.size() < headerSize) return Fail<Dib>(error, "truncated bitmap header");
    auto w = static_cast<std::int32_t>(U32(b, 4));
    auto h = static_cast<std::int32_t>(U32(b, 8));
    if (w <= 0) return Fail<Dib>(error, "bitmap width must be positive");
    // INT32_MIN is rejected because negating it would overflow; a negative height means rows are
    // stored top-down.
    if (h == 0 || h == INT32_MIN) return Fail<Dib>(error, "bitmap height must not be zero");
    if (icon && h < 0) return Fail<Dib>(error, "icon images are stored bottom-up");
    d.width = w;
    d.topDown = h < 0;
    rawHeight = static_cast<std::uint64_t>(h < 0 ? -static_cast<std::int64_t>(h) : h);
    std::uint16_t planes = U16(b, 12);
    // Icon images may store 0 planes.
    if (planes != 1 && !(icon && planes == 0)) return Fail<Dib>(error, "bitmap planes must be 1");
    d.bitCount = U16(b, 14);
    compression = U32(b, 16);
    sizeImage = U32(b, 20);
    clrUsed = U32(b, 32);
  } else {
    return Fail<Dib>(error, "unknown bitmap header size");
  }
  if (icon) {
    // An icon header's height counts colour rows plus mask rows: 64 means a 32-row image.
    if (rawHeight % 2 != 0) return Fail<Dib>(error, "icon image height must be twice the icon's");
    rawHeight /= 2;
  }
  // Catches a zero width from the core header.
  if (d.width == 0 || rawHeight == 0) return Fail<Dib>(error, "empty bitmap");
  // The product is taken in 64 bits, so it cannot wrap.
  if (static_cast<std::uint64_t>(d.width) > kMaxDimension || rawHeight > kMaxDimension ||
      static_cast<std::uint64_t>(d.width) * rawHeight > kMaxPixels)
    return Fail<Dib>(error, "bitmap too large");
  d.height = static_cast<int>(rawHeight);

  // Only uncompressed data is read; bit fields are accepted at 16 and 32 bits.
  switch (d.bitCount) {
    case 1:
    case 4:
    case 8:
    case 24:
      if (compression != BI_RGB) return Fail<Dib>(error, "compressed bitmaps are not supported");
      break;
    case 16:
    case 32:
      if (compression != BI_RGB && compression != BI_BITFIELDS)
        return Fail<Dib>(error, "compressed bitmaps are not supported");
      break;
    default: return Fail<Dib>(error, "unsupported bits per pixel");
  }

  std::size_t at = headerSize;
  if (compression == BI_BITFIELDS) {
    // After a 40-byte header the three masks follow as 12 extra bytes; larger headers hold them at
    // offset 40, inside the part already checked.
    if (headerSize == 40) {
      if (b.size() < at + 12) return Fail<Dib>(error, "truncated colour masks");
      for (int i = 0; i < 3; ++i) d.masks[i] = U32(b, at + 4 * static_cast<std::size_t>(i));
      at += 12;
    } else {
      for (int i = 0; i < 3; ++i) d.masks[i] = U32(b, 40 + 4 * static_cast<std::size_t>(i));
    }
    // Channel divides by the shifted mask, so a zero mask is refused here.
    for (std::uint32_t m : d.masks)
      if (m == 0) return Fail<Dib>(error, "empty colour mask");
  } else if (d.bitCount == 16) {
    d.masks[0] = 0x7C00;
    d.masks[1] = 0x03E0;
    d.masks[2] = 0x001F;
  }

  if (d.bitCount <= 8) {
    // A colour count of 0 means the full 2^bits: 4 bits gives 16 entries of 4 bytes, 64 bytes.
    const std::uint32_t maxColors = 1u << d.bitCount;
    if (clrUsed > maxColors) return Fail<Dib>(error, "palette larger than the bit depth allows");
    const std::uint32_t colors = clrUsed ? clrUsed : maxColors;
    const std::size_t entry = core ? 3 : 4;
    // The first test keeps the unsigned subtraction from wrapping, and dividing avoids multiplying
    // colors by the entry size.
    if (b.size() < at || (b.size() - at) / entry < colors) return Fail<Dib>(error, "truncated palette");
    for (std::uint32_t i = 0; i < colors; ++i) {
      std::size_t p = at + i * entry;
      // Entries are stored blue, green, red; they become XRGB.
      d.palette.push_back(static_cast<std::uint32_t>(b[p + 2]) << 16 | static_cast<std::uint32_t>(b[p + 1]) << 8 | b[p]);
    }
    at += colors * entry;
  }
  d.headerEnd = at;
  d.stride = Stride(d.width, d.bitCount);
  const std::uint64_t imageBytes = static_cast<std::uint64_t>(d.stride) * d.height;
  // A size of 0 is accepted for uncompressed data; only a value too small is refused. Whether the
  // pixel bytes are really there is checked by the callers.
  if (sizeImage != 0 && sizeImage < imageBytes) return Fail<Dib>(error, "image size in the header is too small");
  return d;
}

// Counts trailing zero bits; a zero mask gives 0.
int MaskShift(std::uint32_t m) {
  int s = 0;
  while (m && !(m & 1)) {
    m >>= 1;
    ++s;
  }
  return s;
}

// Scales the masked field to 0 to 255: mask 0x7C00 with field 16 gives 16 × 255 / 31 = 131.
std::uint32_t Channel(std::uint32_t v, std::uint32_t mask) {
  if (!mask) return 0;
  int shift = MaskShift(mask);
  std::uint32_t max = mask >> shift;
  return ((v & mask) >> shift) * 255 / max;
}

// Reads the colour rows at `pixels` (which the caller checked holds stride × height
// bytes) into top-down 0xAARRGGBB; alpha is kept only for 32-bit BI_RGB.
std::vector<std::uint32_t> ReadPixels(const Dib& d, std::span<const BYTE> pixels) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(d.width) * d.height);
  for (int row = 0; row < d.height; ++row) {
    const BYTE* src = pixels.data() + static_cast<std::size_t>(row) * d.stride;
    // Bottom-up rows are flipped so the output is always top-down.
    int y = d.topDown ? row : d.height - 1 - row;
    std::uint32_t* dst = out.data() + static_cast<std::size_t>(y) * d.width;
    for (int x = 0; x < d.width; ++x) {
      std::uint32_t px = 0;
      switch (d.bitCount) {
        case 1:
        case 4:
        case 8: {
          // Pixels are packed from the high bit. At 4 bits, x = 3 is bit 12: byte 1, shift 0, the
          // low nibble.
          std::size_t bit = static_cast<std::size_t>(x) * d.bitCount;
          unsigned idx = (src[bit / 8] >> (8 - d.bitCount - bit % 8)) & ((1u << d.bitCount) - 1);
          // An index past the palette draws black rather than reading past it.
          px = idx < d.palette.size() ? d.palette[idx] : 0;
          px |= 0xFF000000u;
          break;
        }
        case 16: {
          std::uint32_t v = static_cast<std::uint32_t>(src[2 * x] | (src[2 * x + 1] << 8));
          px = 0xFF000000u | Channel(v, d.masks[0]) << 16 | Channel(v, d.masks[1]) << 8 | Channel(v, d.masks[2]);
          break;
        }
        case 24:
          // 24-bit pixels are stored blue, green, red.
          px = 0xFF000000u | static_cast<std::uint32_t>(src[3 * x + 2]) << 16 |
               static_cast<std::uint32_t>(src[3 * x + 1]) << 8 | src[3 * x];
          break;
        case 32: {
          const BYTE* p = src + 4 * x;
          std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                            static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
          // masks[0] is set at 32 bits only for BI_BITFIELDS, which is forced opaque; BI_RGB keeps
          // byte 3 as alpha.
          if (d.masks[0]) {
            px = 0xFF000000u | Channel(v, d.masks[0]) << 16 | Channel(v, d.masks[1]) << 8 | Channel(v, d.masks[2]);
          } else {
            px = v;
          }
          break;
        }
        default: break;
      }
      dst[x] = px;
    }
  }
  return out;
}

}  // namespace

namespace miniwin::gdi {

std::optional<Image> DecodeBitmap(std::span<const BYTE> bytes, std::string* error) {
  std::span<const BYTE> dib = bytes;
  std::optional<std::size_t> fileOffset;
  // A 'BM' file header is 14 bytes, with the file size at 2 and the pixel offset at 10, counted
  // from the file start.
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    if (bytes.size() < 14) return Fail<Image>(error, "truncated file header");
    std::uint32_t fileSize = U32(bytes, 2);
    std::uint32_t offBits = U32(bytes, 10);
    if (fileSize > bytes.size()) return Fail<Image>(error, "file is shorter than its header says");
    if (offBits < 14 || offBits > bytes.size()) return Fail<Image>(error, "pixel offset outside the file");
    dib = bytes.subspan(14);
    // The pixel offset is counted from the start of the file; this makes it relative to the DIB.
    fileOffset = offBits - 14;
    std::optional<Dib> d = ParseDibHeader(dib, false, error);
    if (!d) return std::nullopt;
    std::uint64_t imageBytes = static_cast<std::uint64_t>(d->stride) * d->height;
    // Pixels may not start inside the header, masks or palette.
    if (*fileOffset < d->headerEnd) return Fail<Image>(error, "pixel offset inside the header");
    // A file size of 0 is accepted; otherwise it must cover the pixel offset plus the pixel bytes,
    // summed in 64 bits.
    if (fileSize != 0 && fileSize < offBits + imageBytes) return Fail<Image>(error, "file size in the header is too small");
    // offBits is at most the file length, so this subtraction cannot wrap.
    if (dib.size() - *fileOffset < imageBytes) return Fail<Image>(error, "truncated pixel data");
    Image img{d->width, d->height, ReadPixels(*d, dib.subspan(*fileOffset))};
    // Image is XRGB, so alpha is dropped from decoded bitmaps.
    for (auto& p : img.pixels) p &= 0xFFFFFFu;
    return img;
  }
  std::optional<Dib> d = ParseDibHeader(dib, false, error);
  if (!d) return std::nullopt;
  std::uint64_t imageBytes = static_cast<std::uint64_t>(d->stride) * d->height;
  // For a packed DIB the pixels start right after the palette; headerEnd never passes the span
  // end, because ParseDibHeader checked that header, masks and palette fit.
  if (dib.size() - d->headerEnd < imageBytes) return Fail<Image>(error, "truncated pixel data");
  Image img{d->width, d->height, ReadPixels(*d, dib.subspan(d->headerEnd))};
  for (auto& p : img.pixels) p &= 0xFFFFFFu;
  return img;
}

std::optional<IconImage> DecodeIconImage(std::span<const BYTE> bytes, std::string* error) {
  static const BYTE kPng[] = {0x89, 'P', 'N', 'G'};
  // These bytes start the PNG signature; such images are reported as unsupported.
  if (bytes.size() >= 4 && std::equal(kPng, kPng + 4, bytes.begin()))
    return Fail<IconImage>(error, "PNG icon images are not supported");
  std::optional<Dib> d = ParseDibHeader(bytes, true, error);
  if (!d) return std::nullopt;
  const std::uint64_t colorBytes = static_cast<std::uint64_t>(d->stride) * d->height;
  // The AND mask is 1 bit per pixel, with rows padded to 4 bytes like the colour rows.
  const std::size_t maskStride = Stride(d->width, 1);
  const std::uint64_t maskBytes = static_cast<std::uint64_t>(maskStride) * d->height;
  const std::size_t avail = bytes.size() - d->headerEnd;
  if (avail < colorBytes) return Fail<IconImage>(error, "truncated icon colour data");
  // 32-bit images may leave out the AND mask: their alpha channel says it all.
  const bool haveMask = avail - colorBytes >= maskBytes;
  if (!haveMask && d->bitCount != 32) return Fail<IconImage>(error, "truncated icon mask");

  IconImage icon;
  icon.width = d->width;
  icon.height = d->height;
  icon.bitCount = d->bitCount;
  icon.argb = ReadPixels(*d, bytes.subspan(d->headerEnd));
  icon.mask.assign(icon.argb.size(), 0);
  if (haveMask) {
    const BYTE* mask = bytes.data() + d->headerEnd + colorBytes;
    for (int row = 0; row < d->height; ++row) {
      // Mask rows are always bottom-up, since a top-down icon header is rejected.
      int y = d->height - 1 - row;
      for (int x = 0; x < d->width; ++x) {
        // Bits run from the high bit of each byte: x = 9 is byte 1, bit 0x40.
        bool bit = mask[static_cast<std::size_t>(row) * maskStride + x / 8] & (0x80 >> (x % 8));
        icon.mask[static_cast<std::size_t>(y) * d->width + x] = bit ? 1 : 0;
      }
    }
  }
  if (d->bitCount == 32) {
    // A 32-bit image whose alpha is all zero is an old-style one: its mask rules.
    icon.hasAlpha = std::any_of(icon.argb.begin(), icon.argb.end(), [](std::uint32_t p) { return (p >> 24) != 0; });
    if (!icon.hasAlpha && !haveMask) return Fail<IconImage>(error, "icon image has neither alpha nor mask");
  }
  // Mask images, including 32-bit ones whose alpha is all zero, take their alpha from the mask: a
  // mask of 1 gives alpha 0.
  if (!icon.hasAlpha) {
    for (std::size_t i = 0; i < icon.argb.size(); ++i)
      icon.argb[i] = (icon.argb[i] & 0xFFFFFFu) | (icon.mask[i] ? 0u : 0xFF000000u);
  }
  return icon;
}

std::vector<IconImage> DecodeIconFile(std::span<const BYTE> bytes, std::string* error) {
  std::vector<IconImage> images;
  // The 6-byte directory holds a reserved 0, type 1 (any other type is rejected) and the image
  // count.
  if (bytes.size() < 6) {
    if (error) *error = "truncated icon directory";
    return images;
  }
  if (U16(bytes, 0) != 0 || U16(bytes, 2) != 1) {
    if (error) *error = "not an icon file";
    return images;
  }
  const std::size_t count = U16(bytes, 4);
  // The 16-byte entries follow; the count is at most 65535, so the size sum cannot overflow.
  if (count == 0 || bytes.size() < 6 + 16 * count) {
    if (error) *error = "truncated icon directory";
    return images;
  }
  std::string last;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t e = 6 + 16 * i;
    // Only each entry's size and offset are read; the image's own header gives its dimensions.
    const std::uint64_t size = U32(bytes, e + 8);
    const std::uint64_t offset = U32(bytes, e + 12);
    // Offset is checked against the length first, so that size > length - offset cannot wrap.
    if (size == 0 || offset > bytes.size() || size > bytes.size() - offset) {
      last = "icon image outside the file";
      continue;
    }
    // last keeps the most recent failure; it is reported only when no image decoded.
    std::optional<IconImage> img = DecodeIconImage(bytes.subspan(offset, size), &last);
    if (img) images.push_back(std::move(*img));
  }
  if (images.empty() && error) *error = last;
  return images;
}

int PickIconImage(const std::vector<IconImage>& images, int cx, int cy) {
  // A size of 0 or less means the default size.
  if (cx <= 0) cx = MINI_DEFAULT_ICON_SIZE;
  if (cy <= 0) cy = MINI_DEFAULT_ICON_SIZE;
  // Nearest size first; between equally near sizes the larger (shrinking looks better
  // than growing); then the most colours.
  int best = -1;
  auto key = [&](const IconImage& im) {
    // The key is compared as a tuple: distance, then 0 before 1 for images not smaller than the
    // request, then higher bitCount. Example: for 32, both 24 and 40 are 16 away, and 40 wins.
    // With strict <, the earliest image wins a full tie.
    long dist = std::abs(im.width - cx) + std::abs(im.height - cy);
    return std::make_tuple(dist, im.width < cx || im.height < cy ? 1 : 0, -im.bitCount);
  };
  for (std::size_t i = 0; i < images.size(); ++i)
    if (best < 0 || key(images[i]) < key(images[static_cast<std::size_t>(best)])) best = static_cast<int>(i);
  return best;
}

}  // namespace miniwin::gdi
