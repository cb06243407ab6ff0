// Shapes, pixels and block transfers.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/gdi/objects.h"
#include "platform/gdi/raster.h"

using namespace miniwin::gdi;
using namespace miniwin::gdi::detail;

namespace {

std::atomic<SystemColorSource> g_systemColors{nullptr};

// A brush handle, or a small number standing for a system colour index + 1.
std::optional<COLORREF> ResolveBrush(const DcObject& dc, HBRUSH hbr) {
  auto value = reinterpret_cast<std::uintptr_t>(hbr);
  if (value >= 1 && value <= 64) {
    SystemColorSource src = g_systemColors.load();
    if (!src) return std::nullopt;
    return src(static_cast<int>(value - 1)) & 0xFFFFFF;
  }
  auto b = Find<BrushObject>(hbr, Kind::Brush);
  if (!b) return std::nullopt;
  return dc.BrushColor(b.get());
}

bool ValidBrush(HBRUSH hbr) {
  auto value = reinterpret_cast<std::uintptr_t>(hbr);
  if (value >= 1 && value <= 64) return g_systemColors.load() != nullptr;
  return Find<BrushObject>(hbr, Kind::Brush) != nullptr;
}

RECT Normalized(RECT r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

// Dash patterns of the cosmetic pen styles, in pixels on and off.
const std::vector<int>& DashPattern(UINT style) {
  static const std::vector<int> solid{};
  static const std::vector<int> dash{18, 6};
  static const std::vector<int> dot{3, 3};
  static const std::vector<int> dashDot{9, 6, 3, 6};
  static const std::vector<int> dashDotDot{9, 3, 3, 3, 3, 3};
  switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashDot;
    case PS_DASHDOTDOT: return dashDotDot;
    default: return solid;
  }
}

// A line from (x0, y0) to (x1, y1) in surface coordinates, the end point excluded,
// drawn with the DC's pen. On a high-DPI surface the line is walked on the device
// grid: a square of the pen's width times the scale is stamped at each device step
// from the start's device corner, so a slanted line has steps of one device pixel
// rather than of a whole logical one, while level and upright lines cover exactly
// the blocks of their logical pixels. The walk stops at the corner of the last
// logical pixel before the end. Dashes and gaps are as long as at 1x in logical
// pixels.
void PenLine(DcObject& dc, Surface& s, const Region& clip, int x0, int y0, int x1, int y1) {
  const PenObject* pen = dc.st.pen.get();
  if (!pen || pen->lp.lopnStyle == PS_NULL) return;
  const std::uint32_t px = ToPixel(dc.PenColor());
  const int k = s.scale();
  const int width = std::max<int>(1, pen->lp.lopnWidth.x);
  const std::vector<int>& dashes = width == 1 ? DashPattern(pen->lp.lopnStyle) : DashPattern(PS_SOLID);
  const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  if (steps == 0) return;
  const int stamps = (steps - 1) * k + 1;
  const int X0 = x0 * k, Y0 = y0 * k, X1 = x1 * k, Y1 = y1 * k;
  int dx = std::abs(X1 - X0), sx = X0 < X1 ? 1 : -1;
  int dy = -std::abs(Y1 - Y0), sy = Y0 < Y1 ? 1 : -1;
  int err = dx + dy;
  int x = X0, y = Y0;
  const int lo = -(width / 2) * k;
  const int side = width * k;
  // Each stamp reaches k - 1 device pixels past its step, so a dash takes k - 1
  // steps fewer and a gap as many more, and a dash covers its logical pixels.
  auto stepsOf = [&](std::size_t index) {
    return index % 2 == 0 ? (dashes[index] - 1) * k + 1 : (dashes[index] + 1) * k - 1;
  };
  std::size_t dashIndex = 0;
  int dashLeft = dashes.empty() ? 0 : stepsOf(0);
  for (int i = 0; i < stamps; ++i) {
    bool on = dashes.empty() || dashIndex % 2 == 0;
    if (on) FillDeviceClipped(s, clip, RECT{x + lo, y + lo, x + lo + side, y + lo + side}, px);
    if (!dashes.empty() && --dashLeft == 0) {
      dashIndex = (dashIndex + 1) % dashes.size();
      dashLeft = stepsOf(dashIndex);
    }
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

}  // namespace

namespace miniwin::gdi {
void SetSystemColorSource(SystemColorSource source) { g_systemColors.store(source); }

int GetDCScale(HDC hdc) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  return dc ? dc->Scale() : 1;
}

BOOL FillDevicePixels(HDC hdc, const RECT& r, COLORREF color) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return FALSE;
  Surface* s = dc->surface();
  if (!s) return TRUE;
  const int k = s->scale();
  const int ox = dc->SX(0) * k, oy = dc->SY(0) * k;
  FillDeviceClipped(*s, dc->Clip(), RECT{ox + r.left, oy + r.top, ox + r.right, oy + r.bottom}, ToPixel(color));
  return TRUE;
}
}  // namespace miniwin::gdi

int FillRect(HDC hdc, const RECT* rc, HBRUSH hbr) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc || !rc || !ValidBrush(hbr)) return 0;
  Surface* s = dc->surface();
  std::optional<COLORREF> color = ResolveBrush(*dc, hbr);
  if (s && color) FillClipped(*s, dc->Clip(), dc->ToSurface(*rc), ToPixel(*color));
  return 1;
}

int FrameRect(HDC hdc, const RECT* rc, HBRUSH hbr) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc || !rc || !ValidBrush(hbr)) return 0;
  Surface* s = dc->surface();
  std::optional<COLORREF> color = ResolveBrush(*dc, hbr);
  RECT r = dc->ToSurface(*rc);
  if (!s || !color || RectEmpty(r)) return 1;
  Region clip = dc->Clip();
  std::uint32_t px = ToPixel(*color);
  FillClipped(*s, clip, RECT{r.left, r.top, r.right, r.top + 1}, px);
  FillClipped(*s, clip, RECT{r.left, r.bottom - 1, r.right, r.bottom}, px);
  FillClipped(*s, clip, RECT{r.left, r.top, r.left + 1, r.bottom}, px);
  FillClipped(*s, clip, RECT{r.right - 1, r.top, r.right, r.bottom}, px);
  return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rc) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc || !rc) return FALSE;
  if (Surface* s = dc->surface())
    ForEachPixel(*s, dc->Clip(), dc->ToSurface(*rc), [](std::uint32_t& p, int, int) { p ^= 0xFFFFFFu; });
  return TRUE;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rc) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc || !rc) return FALSE;
  Surface* s = dc->surface();
  RECT r = dc->ToSurface(*rc);
  if (!s || RectEmpty(r)) return TRUE;
  // Every other device pixel of the frame is inverted, so drawing it twice removes
  // it. On a high-DPI surface the frame is one logical pixel thick and its dots one
  // device pixel apart, a fine stipple as native toolkits draw it.
  Region clip = dc->Clip();
  auto dotted = [&](std::uint32_t& p, int x, int y) {
    if (((x + y) & 1) == 0) p ^= 0xFFFFFFu;
  };
  ForEachDevicePixel(*s, clip, RECT{r.left, r.top, r.right, r.top + 1}, dotted);
  if (r.bottom - 1 > r.top) ForEachDevicePixel(*s, clip, RECT{r.left, r.bottom - 1, r.right, r.bottom}, dotted);
  ForEachDevicePixel(*s, clip, RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, dotted);
  if (r.right - 1 > r.left) ForEachDevicePixel(*s, clip, RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, dotted);
  return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return FALSE;
  Surface* s = dc->surface();
  RECT r = Normalized(dc->ToSurface(RECT{left, top, right, bottom}));
  if (!s) return TRUE;
  Region clip = dc->Clip();
  const PenObject* pen = dc->st.pen.get();
  bool hasPen = pen && pen->lp.lopnStyle != PS_NULL;
  std::optional<COLORREF> fill = dc->BrushColor(dc->st.brush.get());
  if (!hasPen) {
    // Without a pen the filled area is one pixel smaller in each direction.
    if (fill) FillClipped(*s, clip, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, ToPixel(*fill));
    return TRUE;
  }
  int w = std::max<int>(1, pen->lp.lopnWidth.x);
  if (pen->lp.lopnStyle == PS_INSIDEFRAME || w == 1) {
    // The frame lies inside the rectangle.
    if (fill) FillClipped(*s, clip, RECT{r.left + w, r.top + w, r.right - w, r.bottom - w}, ToPixel(*fill));
    if (w == 1 && pen->lp.lopnStyle != PS_SOLID && pen->lp.lopnStyle != PS_INSIDEFRAME) {
      PenLine(*dc, *s, clip, r.left, r.top, r.right - 1, r.top);
      PenLine(*dc, *s, clip, r.right - 1, r.top, r.right - 1, r.bottom - 1);
      PenLine(*dc, *s, clip, r.right - 1, r.bottom - 1, r.left, r.bottom - 1);
      PenLine(*dc, *s, clip, r.left, r.bottom - 1, r.left, r.top);
      return TRUE;
    }
    std::uint32_t px = ToPixel(dc->PenColor());
    FillClipped(*s, clip, RECT{r.left, r.top, r.right, std::min(r.top + w, r.bottom)}, px);
    FillClipped(*s, clip, RECT{r.left, std::max(r.bottom - w, r.top), r.right, r.bottom}, px);
    FillClipped(*s, clip, RECT{r.left, r.top, std::min(r.left + w, r.right), r.bottom}, px);
    FillClipped(*s, clip, RECT{std::max(r.right - w, r.left), r.top, r.right, r.bottom}, px);
    return TRUE;
  }
  // A wide pen is centred on the outline through the outer pixels.
  int lo = -(w / 2);
  RECT outer{r.left + lo, r.top + lo, r.right - 1 + lo + w, r.bottom - 1 + lo + w};
  RECT inner{outer.left + w, outer.top + w, outer.right - w, outer.bottom - w};
  if (fill) FillClipped(*s, clip, inner, ToPixel(*fill));
  Region frame(outer);
  frame.Subtract(inner);
  frame.Intersect(clip);
  FillClipped(*s, frame, outer, ToPixel(dc->PenColor()));
  return TRUE;
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.current;
  dc->st.current = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return FALSE;
  if (Surface* s = dc->surface())
    PenLine(*dc, *s, dc->Clip(), dc->SX(dc->st.current.x), dc->SY(dc->st.current.y), dc->SX(x), dc->SY(y));
  dc->st.current = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* pts, int count) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc || !pts || count < 2) return FALSE;
  if (Surface* s = dc->surface()) {
    Region clip = dc->Clip();
    for (int i = 1; i < count; ++i)
      PenLine(*dc, *s, clip, dc->SX(pts[i - 1].x), dc->SY(pts[i - 1].y), dc->SX(pts[i].x), dc->SY(pts[i].y));
  }
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* pts, int count) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc || !pts || count < 2) return FALSE;
  Surface* s = dc->surface();
  if (!s) return TRUE;
  Region clip = dc->Clip();
  if (std::optional<COLORREF> fill = dc->BrushColor(dc->st.brush.get())) {
    // Even-odd fill sampled at the centres of the device pixels, so that a slanted
    // edge on a high-DPI surface has device-pixel steps.
    std::uint32_t px = ToPixel(*fill);
    const int k = s->scale();
    const int ox = dc->SX(0) * k, oy = dc->SY(0) * k;
    int minY = pts[0].y, maxY = pts[0].y;
    for (int i = 1; i < count; ++i) {
      minY = std::min<int>(minY, pts[i].y);
      maxY = std::max<int>(maxY, pts[i].y);
    }
    std::vector<double> xs;
    for (int y = minY * k; y < maxY * k; ++y) {
      double cy = (y + 0.5) / k;
      xs.clear();
      for (int i = 0; i < count; ++i) {
        const POINT& a = pts[i];
        const POINT& b = pts[(i + 1) % count];
        if ((a.y <= cy) == (b.y <= cy)) continue;
        xs.push_back(a.x + (cy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y));
      }
      std::sort(xs.begin(), xs.end());
      for (std::size_t j = 0; j + 1 < xs.size(); j += 2) {
        int x0 = static_cast<int>(std::ceil(xs[j] * k - 0.5));
        int x1 = static_cast<int>(std::ceil(xs[j + 1] * k - 0.5));
        FillDeviceClipped(*s, clip, RECT{ox + x0, oy + y, ox + x1, oy + y + 1}, px);
      }
    }
  }
  for (int i = 0; i < count; ++i) {
    const POINT& a = pts[i];
    const POINT& b = pts[(i + 1) % count];
    PenLine(*dc, *s, clip, dc->SX(a.x), dc->SY(a.y), dc->SX(b.x), dc->SY(b.y));
  }
  return TRUE;
}

BOOL FillRgn(HDC hdc, HRGN h, HBRUSH hbr) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  auto rgn = Find<RegionObject>(h, Kind::Region);
  if (!dc || !rgn || !ValidBrush(hbr)) return FALSE;
  Surface* s = dc->surface();
  std::optional<COLORREF> color = ResolveBrush(*dc, hbr);
  if (!s || !color) return TRUE;
  // Region coordinates are logical here, as for the other drawing calls.
  Region area = rgn->rgn;
  area.Offset(dc->SX(0), dc->SY(0));
  area.Intersect(dc->Clip());
  FillClipped(*s, area, area.Bounds(), ToPixel(*color));
  return TRUE;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return CLR_INVALID;
  Surface* s = dc->surface();
  int sx = dc->SX(x), sy = dc->SY(y);
  if (!s || !dc->Clip().Contains(sx, sy)) return CLR_INVALID;
  return ToColorRef(s->At(sx, sy));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return CLR_INVALID;
  Surface* s = dc->surface();
  int sx = dc->SX(x), sy = dc->SY(y);
  if (!s || !dc->Clip().Contains(sx, sy)) return CLR_INVALID;
  s->Set(sx, sy, ToPixel(color));
  return color & 0xFFFFFF;
}

// ---------------------------------------------------------------------------------
// Block transfers

namespace {

// The raster operations that combine source and destination, as functions of the
// two pixels; nullptr for operations that do not read the source.
using SrcOp = std::uint32_t (*)(std::uint32_t src, std::uint32_t dst);

SrcOp SourceOp(DWORD rop) {
  switch (rop) {
    case SRCCOPY: return [](std::uint32_t s, std::uint32_t) { return s; };
    case SRCPAINT: return [](std::uint32_t s, std::uint32_t d) { return s | d; };
    case SRCAND: return [](std::uint32_t s, std::uint32_t d) { return s & d; };
    case SRCINVERT: return [](std::uint32_t s, std::uint32_t d) { return s ^ d; };
    case SRCERASE: return [](std::uint32_t s, std::uint32_t d) { return s & ~d; };
    case NOTSRCCOPY: return [](std::uint32_t s, std::uint32_t) { return ~s; };
    case NOTSRCERASE: return [](std::uint32_t s, std::uint32_t d) { return ~(s | d); };
    case MERGEPAINT: return [](std::uint32_t s, std::uint32_t d) { return ~s | d; };
    default: return nullptr;
  }
}

bool IsPatternOp(DWORD rop) {
  return rop == PATCOPY || rop == PATINVERT || rop == DSTINVERT || rop == BLACKNESS || rop == WHITENESS;
}

BOOL PatternBlt(DcObject& dc, int x, int y, int cx, int cy, DWORD rop) {
  Surface* s = dc.surface();
  if (!s) return TRUE;
  RECT r = Normalized(dc.ToSurface(RECT{x, y, x + cx, y + cy}));
  Region clip = dc.Clip();
  std::optional<COLORREF> brush = dc.BrushColor(dc.st.brush.get());
  switch (rop) {
    case BLACKNESS: FillClipped(*s, clip, r, 0); break;
    case WHITENESS: FillClipped(*s, clip, r, 0xFFFFFF); break;
    case DSTINVERT: ForEachPixel(*s, clip, r, [](std::uint32_t& p, int, int) { p ^= 0xFFFFFFu; }); break;
    case PATCOPY:
      if (brush) FillClipped(*s, clip, r, ToPixel(*brush));
      break;
    case PATINVERT:
      if (brush) {
        std::uint32_t px = ToPixel(*brush);
        ForEachPixel(*s, clip, r, [px](std::uint32_t& p, int, int) { p ^= px; });
      }
      break;
    default: return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL PatBlt(HDC hdc, int x, int y, int cx, int cy, DWORD rop) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc || !IsPatternOp(rop)) return FALSE;
  return PatternBlt(*dc, x, y, cx, cy, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, int cx1, int cy1, DWORD rop) {
  auto lock = Lock();
  auto d = GetDc(dst);
  if (!d) return FALSE;
  if (IsPatternOp(rop)) return PatternBlt(*d, x, y, cx, cy, rop);
  SrcOp op = SourceOp(rop);
  auto sdc = GetDc(src);
  if (!op || !sdc) return FALSE;
  if (cx <= 0 || cy <= 0 || cx1 == 0 || cy1 == 0) return cx >= 0 && cy >= 0 ? TRUE : FALSE;
  Surface* ds = d->surface();
  Surface* ss = sdc->surface();
  if (!ds || !ss) return TRUE;
  const int sx0 = sdc->SX(x1), sy0 = sdc->SY(y1);
  const RECT destRect{d->SX(x), d->SY(y), d->SX(x) + cx, d->SY(y) + cy};
  const bool identity = cx == cx1 && cy == cy1;
  // A transfer within one surface reads from a copy, so overlapping moves see the
  // pixels from before the transfer.
  std::optional<Surface> copy;
  if (ss == ds) copy.emplace(*ss);
  const Surface* from = copy ? &*copy : ss;
  // Device pixels: a picture made at the destination's scale is copied pixel for
  // pixel; one made at another scale is resampled to the nearest pixel.
  const int dk = ds->scale(), sk = from->scale();
  const bool sameScale = dk == sk;
  const int k = dk;
  if (identity && sameScale && rop == SRCCOPY) {
    // Plain copies move whole rows: the destination rectangle cut to where the
    // source surface has pixels, then to each clip rectangle.
    RECT valid = RectIntersection(destRect, RECT{destRect.left - sx0, destRect.top - sy0,
                                                 destRect.left - sx0 + from->width(), destRect.top - sy0 + from->height()});
    valid = RectIntersection(valid, RECT{0, 0, ds->width(), ds->height()});
    const Region clip = d->Clip();
    for (const RECT& c : clip.Rects()) {
      RECT part = DeviceRect(RectIntersection(valid, c), k);
      for (int py = part.top; py < part.bottom; ++py) {
        const std::uint32_t* srow = from->row(py - destRect.top * k + sy0 * k) + (part.left - destRect.left * k + sx0 * k);
        std::copy(srow, srow + (part.right - part.left), ds->row(py) + part.left);
      }
    }
    return TRUE;
  }
  RECT bounded = RectIntersection(destRect, RECT{0, 0, ds->width(), ds->height()});
  if (RectEmpty(bounded)) return TRUE;
  const Region destClip = d->Clip();
  for (const RECT& c : destClip.Rects()) {
    RECT part = DeviceRect(RectIntersection(bounded, c), dk);
    for (int py = part.top; py < part.bottom; ++py) {
      std::uint32_t* drow = ds->row(py);
      const int j = py - destRect.top * dk;  // device rows from the destination's top
      int syp;
      if (identity && sameScale) {
        syp = sy0 * sk + j;
      } else {
        syp = sy0 * sk + static_cast<int>(std::floor((j + 0.5) / dk * cy1 / cy * sk));
      }
      for (int px = part.left; px < part.right; ++px) {
        const int i = px - destRect.left * dk;
        int sxp;
        if (identity && sameScale) {
          sxp = sx0 * sk + i;
        } else {
          sxp = sx0 * sk + static_cast<int>(std::floor((i + 0.5) / dk * cx1 / cx * sk));
        }
        // Parts of the source rectangle outside its surface leave the destination as it is.
        if (!from->DeviceContains(sxp, syp)) continue;
        drow[px] = op(from->row(syp)[sxp], drow[px]) & 0xFFFFFFu;
      }
    }
  }
  return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop) {
  return StretchBlt(dst, x, y, cx, cy, src, x1, y1, cx, cy, rop);
}
