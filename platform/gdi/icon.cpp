// Bitmaps and icons from memory, icons scaled and drawn: the GDI objects made
// from the images image.cpp decodes.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/gdi/objects.h"
#include "platform/gdi/raster.h"

using namespace miniwin::gdi;
using namespace miniwin::gdi::detail;

namespace {

// Resamples an icon: area averaging (on premultiplied colour) when shrinking an
// alpha image, nearest pixel otherwise so that masks stay exact.
IconImage ScaleIcon(const IconImage& src, int w, int h) {
  // Equal sizes return a plain copy, so masks and colours stay exact; every other path builds new
  // pixel and mask arrays of w × h.
  if (w == src.width && h == src.height) return src;
  IconImage out;
  out.width = w;
  out.height = h;
  out.hasAlpha = src.hasAlpha;
  out.bitCount = src.bitCount;
  out.argb.resize(static_cast<std::size_t>(w) * h);
  out.mask.resize(out.argb.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::size_t o = static_cast<std::size_t>(y) * w + x;
      // Each output pixel covers source columns x0 to x1 and rows y0 to y1; the max keeps at least
      // one. Example: 32 to 16 wide, x = 3 gives columns 6 to 8 (two); 16 to 32 wide, x = 3 gives
      // columns 1 to 2 (one).
      int x0 = x * src.width / w, x1 = std::max(x0 + 1, (x + 1) * src.width / w);
      int y0 = y * src.height / h, y1 = std::max(y0 + 1, (y + 1) * src.height / h);
      // Mask images always take the nearest pixel, and so does an alpha image wherever the span is
      // a single source pixel (enlarging or an unchanged axis).
      if (!src.hasAlpha || (x1 - x0 == 1 && y1 - y0 == 1)) {
        // Samples at the pixel centre, clamped to the last column: 16 to 32 wide, x = 3 gives 7 ×
        // 16 / 64 = 1.
        int sx = std::min(src.width - 1, (2 * x + 1) * src.width / (2 * w));
        int sy = std::min(src.height - 1, (2 * y + 1) * src.height / (2 * h));
        std::size_t i = static_cast<std::size_t>(sy) * src.width + sx;
        out.argb[o] = src.argb[i];
        out.mask[o] = src.mask[i];
        continue;
      }
      // Colour sums are weighted by alpha (premultiplied), so transparent pixels add no colour to
      // the average.
      std::uint64_t a = 0, r = 0, g = 0, b = 0, n = 0;
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          std::uint32_t p = src.argb[static_cast<std::size_t>(sy) * src.width + sx];
          std::uint32_t pa = p >> 24;
          a += pa;
          r += ((p >> 16) & 0xFF) * pa;
          g += ((p >> 8) & 0xFF) * pa;
          b += (p & 0xFF) * pa;
          ++n;
        }
      // n is at least 1 because every span is non-empty. Alpha is the plain mean; colour is
      // divided by the alpha sum, and zero total alpha gives black. Example: opaque white beside
      // fully transparent gives a = 255, n = 2, so 0x7FFFFFFF.
      std::uint32_t oa = static_cast<std::uint32_t>(a / n);
      std::uint32_t orr = a ? static_cast<std::uint32_t>(r / a) : 0;
      std::uint32_t og = a ? static_cast<std::uint32_t>(g / a) : 0;
      std::uint32_t ob = a ? static_cast<std::uint32_t>(b / a) : 0;
      out.argb[o] = oa << 24 | orr << 16 | og << 8 | ob;
      // The mask follows the averaged alpha, so code that reads the mask sees fully transparent
      // results as see-through.
      out.mask[o] = oa == 0 ? 1 : 0;
    }
  }
  return out;
}

// The device image is a finer picture for a surface of deviceScale; without one the scale is
// forced to 1, so the high-DPI check in DrawIconEx never matches. The callers here take Lock()
// first.
HICON MakeIcon(IconImage image, IconImage device = {}, int deviceScale = 1, std::vector<IconImage> sizes = {}) {
  auto icon = std::make_shared<IconObject>();
  icon->image = std::move(image);
  icon->device = std::move(device);
  icon->deviceScale = icon->device.width > 0 ? deviceScale : 1;
  icon->sizes = std::move(sizes);
  return reinterpret_cast<HICON>(AddObject(icon));
}

// One image per size of an icon file, the one with the most colours, smallest first.
std::vector<IconImage> EverySize(const std::vector<IconImage>& images) {
  // Where several images share a size, the one with the higher bitCount wins; on a tie the earlier
  // one in file order stays. The result is sorted by width, then height.
  std::vector<IconImage> out;
  for (const IconImage& im : images) {
    auto same = std::find_if(out.begin(), out.end(),
                             [&](const IconImage& o) { return o.width == im.width && o.height == im.height; });
    if (same == out.end()) out.push_back(im);
    else if (im.bitCount > same->bitCount) *same = im;
  }
  std::sort(out.begin(), out.end(), [](const IconImage& a, const IconImage& b) {
    return std::make_pair(a.width, a.height) < std::make_pair(b.width, b.height);
  });
  return out;
}

// Yields null for a handle that is not an icon object.
std::shared_ptr<IconObject> GetIcon(HICON h) { return Find<IconObject>(h, Kind::Icon); }

}  // namespace

// The decoded size must divide by scale (1 to 4); the surface is that size divided by scale, and
// its device pixels receive the image row by row. Example: 64 × 48 at scale 2 makes a 32 × 24
// surface.
HBITMAP LoadBitmapFromMemory(std::span<const BYTE> bytes, int scale) {
  if (scale < 1 || scale > 4) return nullptr;
  std::optional<Image> img = DecodeBitmap(bytes);
  if (!img || img->width % scale != 0 || img->height % scale != 0) return nullptr;
  auto surface = std::make_shared<Surface>(img->width / scale, img->height / scale, scale);
  std::copy(img->pixels.begin(), img->pixels.end(), surface->pixels().begin());
  return CreateBitmapOverSurface(std::move(surface));
}

HICON LoadIconFromMemory(std::span<const BYTE> bytes, int cx, int cy) {
  // Sizes are limited to 0 to 1024; 0 keeps the picked image's own width or height.
  if (cx < 0 || cy < 0 || cx > 1024 || cy > 1024) return nullptr;
  std::vector<IconImage> images = DecodeIconFile(bytes);
  int pick = PickIconImage(images, cx, cy);
  // PickIconImage returns -1 only when no image could be decoded.
  if (pick < 0) return nullptr;
  const IconImage& chosen = images[static_cast<std::size_t>(pick)];
  IconImage scaled = ScaleIcon(chosen, cx ? cx : chosen.width, cy ? cy : chosen.height);
  // On a high-DPI screen the image nearest the device size is kept as well, so the
  // icon is drawn from the file's larger picture rather than enlarged.
  const int k = ScreenScale();
  IconImage device;
  if (k > 1) {
    // Picks the file image nearest to k times the size and scales it to that exactly: a 32 × 32
    // icon at k = 2 looks for 64 × 64.
    int big = PickIconImage(images, scaled.width * k, scaled.height * k);
    if (big >= 0) device = ScaleIcon(images[static_cast<std::size_t>(big)], scaled.width * k, scaled.height * k);
  }
  std::vector<IconImage> sizes = EverySize(images);
  // Only registration is done under the lock; decoding and scaling happen before it.
  auto lock = Lock();
  return MakeIcon(std::move(scaled), std::move(device), k, std::move(sizes));
}

HICON CreateIconFromResourceEx(const BYTE* bits, DWORD size, BOOL icon, DWORD version, int cx, int cy, UINT flags) {
  if (!bits || !icon || cx < 0 || cy < 0 || cx > 1024 || cy > 1024) return nullptr;
  std::optional<IconImage> img = DecodeIconImage(std::span<const BYTE>(bits, size));
  if (!img) return nullptr;
  // Only a single icon image is decoded here, with no directory and no device image, so at scale
  // above 1 it is drawn in blocks.
  IconImage scaled = ScaleIcon(*img, cx ? cx : img->width, cy ? cy : img->height);
  auto lock = Lock();
  return MakeIcon(std::move(scaled));
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON hicon, int cx, int cy, UINT step, HBRUSH flickerFree, UINT flags) {
  auto lock = Lock();
  auto dc = Find<DcObject>(hdc, Kind::Dc);
  auto icon = GetIcon(hicon);
  // DI_NORMAL is image plus mask, so at least one of them must be asked for.
  if (!dc || !icon || (flags & DI_NORMAL) == 0 || cx < 0 || cy < 0) return FALSE;
  const IconImage& base = icon->image;
  if (cx == 0) cx = (flags & DI_DEFAULTSIZE) ? MINI_DEFAULT_ICON_SIZE : base.width;
  if (cy == 0) cy = (flags & DI_DEFAULTSIZE) ? MINI_DEFAULT_ICON_SIZE : base.height;
  if (cx > 4096 || cy > 4096) return FALSE;
  Surface* s = dc->surface();
  // A DC without a surface draws nothing but still succeeds.
  if (!s) return TRUE;
  Region clip = dc->Clip();
  const RECT dest = dc->ToSurface(RECT{x, y, x + cx, y + cy});
  // The brush fills the destination first, clipped; if the DC yields no colour for the brush, the
  // fill is skipped.
  if (flickerFree) {
    auto brush = Find<BrushObject>(flickerFree, Kind::Brush);
    if (!brush) return FALSE;
    if (std::optional<COLORREF> c = dc->BrushColor(brush.get())) FillClipped(*s, clip, dest, ToPixel(*c));
  }
  std::optional<IconImage> scaledStore;
  const IconImage* img = &base;
  // Any size other than the stored one is rescaled on every draw.
  if (cx != base.width || cy != base.height) {
    scaledStore = ScaleIcon(base, cx, cy);
    img = &*scaledStore;
  }
  const bool image = flags & DI_IMAGE;
  const bool mask = flags & DI_MASK;
  // Device pixels map onto the image: one to one for the icon's own high-DPI image
  // at the surface's scale, block by block for the 1x image.
  const int k = s->scale();
  int unit = k;
  // The device image is used only when it was made for exactly this surface scale and this drawn
  // size; otherwise each image pixel covers a k × k block.
  if (k > 1 && icon->deviceScale == k && icon->device.width == cx * k && icon->device.height == cy * k) {
    img = &icon->device;
    unit = 1;
  }
  ForEachDevicePixel(*s, clip, dest, [&](std::uint32_t& p, int dx, int dy) {
    // The device offset from the destination's device corner, divided by unit: at k = 2, unit 2, a
    // pixel five device columns in reads column 2.
    std::size_t i = static_cast<std::size_t>((dy - dest.top * k) / unit) * img->width + (dx - dest.left * k) / unit;
    std::uint32_t color = img->argb[i] & 0xFFFFFFu;
    // Alpha images blend by alpha when both flags are set, copy the colour when only the image is
    // asked for, and write black where alpha is non-zero when only the mask is.
    if (img->hasAlpha) {
      if (image && mask) {
        p = Blend(p, color, img->argb[i] >> 24);
      } else if (image) {
        p = color;
      } else if ((img->argb[i] >> 24) != 0) {
        p = 0;
      }
      return;
    }
    // AND the mask, then XOR the colour: mask 0 shows the colour, mask 1 keeps the
    // screen (inverted where the colour is not black).
    std::uint32_t v = p;
    if (mask) v = img->mask[i] ? v : 0;
    if (image) v = mask ? v ^ color : color;
    p = v & 0xFFFFFFu;
  });
  return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
  // Draws at MINI_DEFAULT_ICON_SIZE rather than at the icon's stored size.
  return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

BOOL DestroyIcon(HICON icon) {
  auto lock = Lock();
  // The kind is checked first, so DestroyIcon never removes an object of another kind.
  if (!GetIcon(icon)) return FALSE;
  return RemoveObject(icon) ? TRUE : FALSE;
}

HICON CopyIcon(HICON icon) {
  auto lock = Lock();
  auto src = GetIcon(icon);
  if (!src) return nullptr;
  // MakeIcon takes its arguments by value, so the copy holds its own images and sizes.
  return MakeIcon(src->image, src->device, src->deviceScale, src->sizes);
}

namespace miniwin::gdi {

std::vector<IconImage> GetIconSizes(HICON icon) {
  auto lock = Lock();
  auto src = GetIcon(icon);
  if (!src) return {};
  // An icon made without a file, such as from CreateIconFromResourceEx, reports only its one
  // image.
  std::vector<IconImage> out = src->sizes.empty() ? std::vector<IconImage>{src->image} : src->sizes;
  for (IconImage& im : out) {
    // Mask images are given straight alpha: a mask of 1 becomes alpha 0, everything else 255.
    if (!im.hasAlpha)
      for (std::size_t i = 0; i < im.argb.size(); ++i)
        im.argb[i] = (im.argb[i] & 0xFFFFFFu) | (im.mask[i] ? 0u : 0xFF000000u);
    im.hasAlpha = true;
  }
  return out;
}

}  // namespace miniwin::gdi

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
  auto lock = Lock();
  auto src = GetIcon(icon);
  if (!src || !info) return FALSE;
  const IconImage& img = src->image;
  // Both bitmaps are built at the stored 1x size; the mask bitmap is white where the screen shows
  // through. The hotspot is the image centre.
  auto color = std::make_shared<Surface>(img.width, img.height);
  auto mask = std::make_shared<Surface>(img.width, img.height);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      std::size_t i = static_cast<std::size_t>(y) * img.width + x;
      color->Set(x, y, img.argb[i]);
      mask->Set(x, y, img.mask[i] ? 0xFFFFFFu : 0u);
    }
  info->fIcon = TRUE;
  info->xHotspot = static_cast<DWORD>(img.width / 2);
  info->yHotspot = static_cast<DWORD>(img.height / 2);
  info->hbmColor = CreateBitmapOverSurface(std::move(color));
  info->hbmMask = CreateBitmapOverSurface(std::move(mask));
  return TRUE;
}
