/*
 * Stores the pixels of Surface and implements Region as set algebra over pairwise disjoint
 * rectangles. Each Region operation keeps that invariant: Unite adds only the parts of a rectangle
 * that no existing piece covers, Subtract splits each piece into up to four bands around the cut,
 * and Intersect keeps the pairwise overlaps. Because one set can be stored as different rectangle
 * lists, SameAs compares by subtracting both ways.
 */
#include "platform/gdi/surface.h"

#include <algorithm>

namespace miniwin::gdi {

// Clamps scale to 1 to 4 and allocates width × height × scale² zeroed (black) pixels; e.g. 10 × 5
// at scale 2 holds 200 device pixels.
Surface::Surface(int width, int height, int scale)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      scale_(std::clamp(scale, 1, 4)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * scale_ * scale_, 0u) {}

void Surface::Set(int x, int y, std::uint32_t p) {
  if (!Contains(x, y)) return;
  for (int dy = 0; dy < scale_; ++dy) {
    // A logical pixel covers a scale × scale block, written one device row at a time, with the top
    // byte cleared.
    std::uint32_t* r = row(y * scale_ + dy) + x * scale_;
    std::fill(r, r + scale_, p & 0xFFFFFFu);
  }
}

void Surface::Fill(std::uint32_t p) { std::fill(pixels_.begin(), pixels_.end(), p & 0xFFFFFFu); }

bool RectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT RectIntersection(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Empty overlaps come back as {0, 0, 0, 0}, which RectEmpty reports as empty.
  if (RectEmpty(r)) return RECT{};
  return r;
}

namespace {

// Appends the parts of `a` outside `b` (up to four bands).
void AppendDifference(const RECT& a, const RECT& b, std::vector<RECT>& out) {
  RECT cut = RectIntersection(a, b);
  if (RectEmpty(cut)) {
    out.push_back(a);
    return;
  }
  // Top and bottom bands take a's full width, the side bands only cut's height, so no two overlap;
  // e.g. {0, 0, 10, 10} minus {3, 3, 5, 5} gives {0, 0, 10, 3}, {0, 5, 10, 10}, {0, 3, 3, 5} and
  // {5, 3, 10, 5}.
  if (a.top < cut.top) out.push_back({a.left, a.top, a.right, cut.top});
  if (cut.bottom < a.bottom) out.push_back({a.left, cut.bottom, a.right, a.bottom});
  if (a.left < cut.left) out.push_back({a.left, cut.top, cut.left, cut.bottom});
  if (cut.right < a.right) out.push_back({cut.right, cut.top, a.right, cut.bottom});
}

}  // namespace

RECT Region::Bounds() const {
  if (rects_.empty()) return RECT{};
  RECT b = rects_.front();
  for (const RECT& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

int Region::Complexity() const {
  if (rects_.empty()) return 1;  // NULLREGION
  if (rects_.size() == 1) return 2;  // SIMPLEREGION
  // Pieces that tile one rectangle exactly still count as a simple region.
  RECT b = Bounds();
  // Disjoint pieces sum to the box's area only when they fill it: {0, 0, 5, 10} and {5, 0, 10, 10}
  // sum to 100, the box's area, giving SIMPLEREGION.
  long long area = 0;
  for (const RECT& r : rects_) area += static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
  return area == static_cast<long long>(b.right - b.left) * (b.bottom - b.top) ? 2 : 3;
}

bool Region::Contains(int x, int y) const {
  return std::any_of(rects_.begin(), rects_.end(),
                     [&](const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
}

bool Region::Intersects(const RECT& rc) const {
  return std::any_of(rects_.begin(), rects_.end(), [&](const RECT& r) { return !RectEmpty(RectIntersection(r, rc)); });
}

bool Region::SameAs(const Region& other) const {
  Region a = *this;
  a.Subtract(other);
  if (!a.Empty()) return false;
  Region b = other;
  b.Subtract(*this);
  return b.Empty();
}

void Region::Unite(const RECT& r) {
  if (RectEmpty(r)) return;
  std::vector<RECT> pieces{r};
  for (const RECT& have : rects_) {
    std::vector<RECT> next;
    for (const RECT& p : pieces) AppendDifference(p, have, next);
    pieces.swap(next);
    // Stops once existing pieces cover all of r.
    if (pieces.empty()) return;
  }
  rects_.insert(rects_.end(), pieces.begin(), pieces.end());
}

void Region::Unite(const Region& r) {
  for (const RECT& rc : r.rects_) Unite(rc);
}

void Region::Intersect(const RECT& r) {
  std::vector<RECT> out;
  for (const RECT& have : rects_) {
    RECT cut = RectIntersection(have, r);
    if (!RectEmpty(cut)) out.push_back(cut);
  }
  rects_.swap(out);
}

void Region::Intersect(const Region& r) {
  std::vector<RECT> out;
  // Both operands are disjoint sets, so the pairwise cuts are disjoint too.
  for (const RECT& a : rects_) {
    for (const RECT& b : r.rects_) {
      RECT cut = RectIntersection(a, b);
      if (!RectEmpty(cut)) out.push_back(cut);
    }
  }
  rects_.swap(out);
}

void Region::Subtract(const RECT& r) {
  if (RectEmpty(r)) return;
  std::vector<RECT> out;
  for (const RECT& have : rects_) AppendDifference(have, r, out);
  rects_.swap(out);
}

void Region::Subtract(const Region& r) {
  for (const RECT& rc : r.rects_) Subtract(rc);
}

void Region::Xor(const Region& r) {
  // The part only in r is taken before this region changes; the two parts are disjoint, so
  // appending keeps the invariant.
  Region onlyOther = r;
  onlyOther.Subtract(*this);
  Subtract(r);
  rects_.insert(rects_.end(), onlyOther.rects_.begin(), onlyOther.rects_.end());
}

void Region::Offset(int dx, int dy) {
  for (RECT& r : rects_) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
}

}  // namespace miniwin::gdi
