// Internal: pixel loops shared by the drawing calls. Every loop runs over the part of
// a surface rectangle that lies inside a clip region (surface coordinates).
#pragma once

#include <algorithm>

#include "platform/gdi/objects.h"

namespace miniwin::gdi::detail {

// Calls op(pixel&, dx, dy) for every device pixel of the logical rectangle `r`
// inside `clip` and the surface, with the pixel's device coordinates.
template <class Op>
void ForEachDevicePixel(Surface& s, const Region& clip, const RECT& r, Op&& op) {
  RECT bounded = RectIntersection(r, RECT{0, 0, s.width(), s.height()});
  if (RectEmpty(bounded)) return;
  const int k = s.scale();
  for (const RECT& c : clip.Rects()) {
    RECT part = RectIntersection(bounded, c);
    if (RectEmpty(part)) continue;
    for (int dy = part.top * k; dy < part.bottom * k; ++dy) {
      std::uint32_t* row = s.row(dy);
      for (int dx = part.left * k; dx < part.right * k; ++dx) op(row[dx], dx, dy);
    }
  }
}

// Calls op(pixel&, x, y) for every device pixel of `r` inside `clip` and the
// surface; x and y are the logical coordinates of the pixel's block.
template <class Op>
void ForEachPixel(Surface& s, const Region& clip, const RECT& r, Op&& op) {
  const int k = s.scale();
  // At 1x device and logical coordinates are the same: no division per pixel.
  if (k == 1) return ForEachDevicePixel(s, clip, r, op);
  ForEachDevicePixel(s, clip, r, [&](std::uint32_t& px, int dx, int dy) { op(px, dx / k, dy / k); });
}

inline void FillClipped(Surface& s, const Region& clip, const RECT& r, std::uint32_t px) {
  RECT bounded = RectIntersection(r, RECT{0, 0, s.width(), s.height()});
  if (RectEmpty(bounded)) return;
  const int k = s.scale();
  for (const RECT& c : clip.Rects()) {
    RECT part = RectIntersection(bounded, c);
    if (RectEmpty(part)) continue;
    for (int y = part.top * k; y < part.bottom * k; ++y) std::fill(s.row(y) + part.left * k, s.row(y) + part.right * k, px);
  }
}

// Fills the device-pixel rectangle `d` (device coordinates of the surface) where
// its device pixels lie inside `clip` (logical surface coordinates) and the surface:
// for shapes drawn finer than a logical pixel on a high-DPI surface.
inline void FillDeviceClipped(Surface& s, const Region& clip, const RECT& d, std::uint32_t px) {
  const int k = s.scale();
  RECT bounded = RectIntersection(d, RECT{0, 0, s.deviceWidth(), s.deviceHeight()});
  if (RectEmpty(bounded)) return;
  for (const RECT& c : clip.Rects()) {
    RECT part = RectIntersection(bounded, DeviceRect(c, k));
    if (RectEmpty(part)) continue;
    for (int y = part.top; y < part.bottom; ++y) std::fill(s.row(y) + part.left, s.row(y) + part.right, px);
  }
}

// dst moved toward src by alpha/255, per channel.
inline std::uint32_t Blend(std::uint32_t dst, std::uint32_t src, unsigned alpha) {
  if (alpha >= 255) return src & 0xFFFFFFu;
  if (alpha == 0) return dst;
  unsigned inv = 255 - alpha;
  auto ch = [&](int shift) {
    unsigned d = (dst >> shift) & 0xFF;
    unsigned s = (src >> shift) & 0xFF;
    return ((s * alpha + d * inv + 127) / 255) << shift;
  };
  return ch(16) | ch(8) | ch(0);
}

}  // namespace miniwin::gdi::detail
