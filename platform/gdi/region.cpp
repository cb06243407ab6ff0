// Regions and clipping: rectangle regions and their combinations, and the clip of
// a device context (the window layer's visible part, narrowed by the program's own
// clip region and rectangles).
#include <algorithm>

#include "platform/gdi/objects.h"

using namespace miniwin::gdi;
using namespace miniwin::gdi::detail;

namespace {

// Everything() spans -kHuge to kHuge on both axes, so its first intersection with a surface-sized
// rectangle yields that rectangle.
constexpr LONG kHuge = 1 << 28;

// The app clip a DC has when it has none: everything.
Region Everything() { return Region(RECT{-kHuge, -kHuge, kHuge, kHuge}); }

// Gives NULLREGION, SIMPLEREGION or COMPLEXREGION of the DC's effective clip, not of the app clip
// alone.
int ClipComplexity(const DcObject& dc) { return dc.Clip().Complexity(); }

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto lock = Lock();
  auto r = std::make_shared<RegionObject>();
  // Swapped corners are normalised: (10, 5, 0, 0) gives {0, 0, 10, 5}; a zero width or height
  // gives an empty region.
  r->rgn = Region(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
  return reinterpret_cast<HRGN>(AddObject(r));
}

HRGN CreateRectRgnIndirect(const RECT* rc) {
  if (!rc) return nullptr;
  return CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom);
}

BOOL SetRectRgn(HRGN h, int left, int top, int right, int bottom) {
  auto lock = Lock();
  auto r = GetRgn(h);
  if (!r) return FALSE;
  r->rgn = Region(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
  return TRUE;
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  auto lock = Lock();
  auto d = GetRgn(dst);
  auto ra = GetRgn(a);
  if (!d || !ra) return ERROR;
  // RGN_COPY reads only a, so b may be null here.
  if (mode == RGN_COPY) {
    d->rgn = ra->rgn;
    return d->rgn.Complexity();
  }
  auto rb = GetRgn(b);
  if (!rb) return ERROR;
  // Building the result in a copy lets dst be the same handle as a or b.
  Region result = ra->rgn;
  switch (mode) {
    case RGN_AND: result.Intersect(rb->rgn); break;
    case RGN_OR: result.Unite(rb->rgn); break;
    case RGN_XOR: result.Xor(rb->rgn); break;
    case RGN_DIFF: result.Subtract(rb->rgn); break;
    // An unknown mode leaves dst untouched.
    default: return ERROR;
  }
  d->rgn = std::move(result);
  return d->rgn.Complexity();
}

int OffsetRgn(HRGN h, int dx, int dy) {
  auto lock = Lock();
  auto r = GetRgn(h);
  if (!r) return ERROR;
  r->rgn.Offset(dx, dy);
  return r->rgn.Complexity();
}

int GetRgnBox(HRGN h, LPRECT rc) {
  auto lock = Lock();
  auto r = GetRgn(h);
  if (!r || !rc) return ERROR;
  *rc = r->rgn.Bounds();
  // An empty region sets *rc to {0, 0, 0, 0} and returns NULLREGION.
  return r->rgn.Complexity();
}

BOOL PtInRegion(HRGN h, int x, int y) {
  auto lock = Lock();
  auto r = GetRgn(h);
  return r && r->rgn.Contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN h, const RECT* rc) {
  auto lock = Lock();
  auto r = GetRgn(h);
  return r && rc && r->rgn.Intersects(*rc) ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
  auto lock = Lock();
  auto ra = GetRgn(a);
  auto rb = GetRgn(b);
  return ra && rb && ra->rgn.SameAs(rb->rgn) ? TRUE : FALSE;
}

int SelectClipRgn(HDC hdc, HRGN h) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return ERROR;
  // A null region removes the app clip, leaving only the surface and window-layer clip.
  if (!h) {
    dc->st.appClip.reset();
  } else {
    auto r = GetRgn(h);
    if (!r) return ERROR;
    dc->st.appClip = r->rgn;  // a copy: the region object stays the caller's
  }
  return ClipComplexity(*dc);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return ERROR;
  // Shifts the logical rectangle by the viewport into the DC's device coordinates, the space
  // appClip is kept in.
  RECT r{left + dc->st.viewport.x, top + dc->st.viewport.y, right + dc->st.viewport.x, bottom + dc->st.viewport.y};
  // With no app clip yet, start from Everything() so the intersection narrows the whole plane.
  if (!dc->st.appClip) dc->st.appClip = Everything();
  dc->st.appClip->Intersect(r);
  return ClipComplexity(*dc);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return ERROR;
  RECT r{left + dc->st.viewport.x, top + dc->st.viewport.y, right + dc->st.viewport.x, bottom + dc->st.viewport.y};
  // Starting from Everything() makes the result everywhere except r.
  if (!dc->st.appClip) dc->st.appClip = Everything();
  dc->st.appClip->Subtract(r);
  return ClipComplexity(*dc);
}

int GetClipBox(HDC hdc, LPRECT rc) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc || !rc) return ERROR;
  Region clip = dc->Clip();
  RECT b = clip.Bounds();
  // Subtracting origin plus viewport brings the box back to logical coordinates; e.g. origin (100,
  // 50), viewport (5, 0) and bounds {100, 50, 200, 150} give {-5, 0, 95, 100}. An empty clip stays
  // {0, 0, 0, 0}.
  if (!clip.Empty()) {
    int dx = dc->origin.x + dc->st.viewport.x;
    int dy = dc->origin.y + dc->st.viewport.y;
    b = RECT{b.left - dx, b.top - dy, b.right - dx, b.bottom - dy};
  }
  *rc = b;
  return clip.Complexity();
}

BOOL PtVisible(HDC hdc, int x, int y) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  // SX and SY move the logical point into surface coordinates, the space Clip() works in.
  return dc && dc->Clip().Contains(dc->SX(x), dc->SY(y)) ? TRUE : FALSE;
}

BOOL RectVisible(HDC hdc, const RECT* rc) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  return dc && rc && dc->Clip().Intersects(dc->ToSurface(*rc)) ? TRUE : FALSE;
}
