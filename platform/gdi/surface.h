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
// bottom, `stride()` pixels from one row to the next.
class Surface {
 public:
  Surface(int width, int height);  // black; negative sizes count as 0

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return width_; }
  std::span<std::uint32_t> pixels() { return pixels_; }
  std::span<const std::uint32_t> pixels() const { return pixels_; }
  std::uint32_t* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  const std::uint32_t* row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  // Out-of-range reads give 0 and out-of-range writes do nothing.
  std::uint32_t At(int x, int y) const { return Contains(x, y) ? row(y)[x] : 0; }
  void Set(int x, int y, std::uint32_t p) {
    if (Contains(x, y)) row(y)[x] = p & 0xFFFFFFu;
  }
  void Fill(std::uint32_t p);

 private:
  int width_;
  int height_;
  std::vector<std::uint32_t> pixels_;
};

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
