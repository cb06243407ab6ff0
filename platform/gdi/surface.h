// The pixel store every drawing lands in, and the region type that clips drawing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/windef.h"

namespace miniwin::gdi {

// Packs a COLORREF (0x00BBGGRR) into a surface pixel (0x00RRGGBB) and back.
constexpr std::uint32_t ToPixel(COLORREF c) {
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr COLORREF ToColorRef(std::uint32_t p) {
  return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16);
}

// A 32-bit XRGB image (0x00RRGGBB per pixel, the top byte kept zero), rows top to
// bottom. Sizes and coordinates are logical; each logical pixel is `scale()` x
// `scale()` device pixels, so a window drawn on a high-DPI desktop keeps the layout
// of its 1x look while text, pictures and icons are drawn at device resolution.
// `pixels()`, `row()` and `stride()` address the device pixels; `At` and `Set` work
// on logical pixels (At reads the top-left device pixel, Set fills the whole block).
class Surface {
 public:
  Surface(int width, int height, int scale = 1);  // black; negative sizes count as 0

  int width() const { return width_; }
  int height() const { return height_; }
  int scale() const { return scale_; }
  int deviceWidth() const { return width_ * scale_; }
  int deviceHeight() const { return height_ * scale_; }
  int stride() const { return width_ * scale_; }
  std::span<std::uint32_t> pixels() { return pixels_; }
  std::span<const std::uint32_t> pixels() const { return pixels_; }
  // Device row `y` (0 to deviceHeight() - 1).
  std::uint32_t* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * stride(); }
  const std::uint32_t* row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * stride(); }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  bool DeviceContains(int x, int y) const { return x >= 0 && y >= 0 && x < deviceWidth() && y < deviceHeight(); }
  // Out-of-range reads give 0 and out-of-range writes do nothing.
  std::uint32_t At(int x, int y) const { return Contains(x, y) ? row(y * scale_)[x * scale_] : 0; }
  void Set(int x, int y, std::uint32_t p);
  void Fill(std::uint32_t p);

 private:
  int width_;
  int height_;
  int scale_;
  std::vector<std::uint32_t> pixels_;
};

// A logical rectangle in device pixels.
inline RECT DeviceRect(const RECT& r, int scale) {
  return {r.left * scale, r.top * scale, r.right * scale, r.bottom * scale};
}

// A set of pixels kept as disjoint rectangles (right and bottom exclusive).
class Region {
 public:
  Region() = default;
  explicit Region(const RECT& r) { Unite(r); }

  bool Empty() const { return rects_.empty(); }
  const std::vector<RECT>& Rects() const { return rects_; }
  RECT Bounds() const;
  // NULLREGION, SIMPLEREGION or COMPLEXREGION.
  int Complexity() const;
  bool Contains(int x, int y) const;
  bool Intersects(const RECT& r) const;
  bool SameAs(const Region& other) const;

  void Clear() { rects_.clear(); }
  void Unite(const RECT& r);
  void Unite(const Region& r);
  void Intersect(const RECT& r);
  void Intersect(const Region& r);
  void Subtract(const RECT& r);
  void Subtract(const Region& r);
  void Xor(const Region& r);
  void Offset(int dx, int dy);

 private:
  std::vector<RECT> rects_;
};

bool RectEmpty(const RECT& r);
RECT RectIntersection(const RECT& a, const RECT& b);

}  // namespace miniwin::gdi
