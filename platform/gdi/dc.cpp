// Device contexts, object selection and deletion, pens, brushes and bitmaps, and the
// window layer's side of them. Regions and clipping are region.cpp.
#include <atomic>
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/gdi/font.h"
#include "platform/gdi/objects.h"

using namespace miniwin::gdi;
using namespace miniwin::gdi::detail;

namespace {

// 2^26 = 67,108,864 pixels. Products of width and height are taken in long before the comparison,
// so 8192 × 8192 passes and 8193 × 8192 is refused.
constexpr long kMaxPixels = 1L << 26;  // 64 Mpixel, far above any window or picture here

// A missing object gives a null handle.
HGDIOBJ HandleOf(const std::shared_ptr<Object>& o) { return o ? reinterpret_cast<HGDIOBJ>(o->handle) : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------------
// Device contexts

HDC CreateCompatibleDC(HDC hdc) {
  // Every entry point holds the GDI lock for its whole body through the guard Lock returns.
  auto lock = Lock();
  // A null hdc means the screen; a non-null handle that is not a DC makes creation fail.
  if (hdc && !GetDc(hdc)) return nullptr;
  auto dc = std::make_shared<DcObject>();
  dc->memory = true;
  dc->st = DefaultState(true);
  // Compatible with the given DC's surface, or with the screen: bitmaps made for it
  // later have that many device pixels per logical pixel.
  auto from = hdc ? GetDc(hdc) : nullptr;
  // With no source DC the scale is the screen scale as set through SetScreenScale.
  dc->scale = from ? from->Scale() : miniwin::gdi::ScreenScale();
  return reinterpret_cast<HDC>(AddObject(dc));
}

BOOL DeleteDC(HDC hdc) {
  auto lock = Lock();
  if (!GetDc(hdc)) return FALSE;
  // The selected objects stay alive: only the DC's references go.
  return RemoveObject(hdc) ? TRUE : FALSE;
}

// The returned depth is 1 after the first save, 2 after the second, and so on; 0 means the DC is
// unknown.
int SaveDC(HDC hdc) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->st);
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return FALSE;
  int n = static_cast<int>(dc->saved.size());
  // A negative argument counts back from the newest state: with 3 saved, −1 gives index 3 and −3
  // gives index 1. Zero or anything outside 1..n fails.
  int index = saved < 0 ? n + saved + 1 : saved;
  if (index < 1 || index > n) return FALSE;
  dc->st = dc->saved[static_cast<std::size_t>(index - 1)];
  // The restored state and every state saved after it are dropped, so after restoring index 2 one
  // saved state remains.
  dc->saved.resize(static_cast<std::size_t>(index - 1));
  return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return 0;
  const Surface* s = dc->surface();
  switch (index) {
    // Without a surface, as in a memory DC with no bitmap, the size reads 0.
    case HORZRES: return s ? s->width() : 0;
    case VERTRES: return s ? s->height() : 0;
    // Colour depth and resolution are fixed, whatever the surface's scale.
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    default: return 0;
  }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN: return HandleOf(dc->st.pen);
    case OBJ_BRUSH: return HandleOf(dc->st.brush);
    case OBJ_FONT: return HandleOf(dc->st.font);
    case OBJ_BITMAP: return HandleOf(dc->st.bitmap);
    default: return nullptr;
  }
}

DWORD GetObjectType(HGDIOBJ h) {
  auto lock = Lock();
  auto o = FindObject(h);
  // Icons are not reported as GDI objects. A DC reports memory or window kind, and every other
  // kind's value is returned as the type.
  if (!o || o->kind == Kind::Icon) return 0;
  if (o->kind == Kind::Dc) return static_cast<DcObject*>(o.get())->memory ? OBJ_MEMDC : OBJ_DC;
  return static_cast<DWORD>(o->kind);
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.viewport;
  dc->st.viewport = POINT{x, y};
  return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, LPPOINT pt) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc || !pt) return FALSE;
  *pt = dc->st.viewport;
  return TRUE;
}

BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.viewport;
  dc->st.viewport.x += dx;
  dc->st.viewport.y += dy;
  return TRUE;
}

// ---------------------------------------------------------------------------------
// Objects

HGDIOBJ GetStockObject(int index) {
  // The stock table is shared with CreateCompatibleBitmap, which hands out index 9 for zero-sized
  // bitmaps.
  auto lock = Lock();
  if (index == 9) return nullptr;  // the memory DCs' default bitmap is not handed out
  return HandleOf(StockObject(index));
}

int SelectClipRgn(HDC hdc, HRGN h);

// Returns the handle that was selected before, or null when the DC or object is unknown or the
// selection is refused. A region is selected as the clip and returns its ERROR or region kind as a
// handle.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  auto o = FindObject(h);
  if (!dc || !o) return nullptr;
  switch (o->kind) {
    case Kind::Pen: {
      HGDIOBJ old = HandleOf(dc->st.pen);
      dc->st.pen = std::static_pointer_cast<PenObject>(o);
      return old;
    }
    case Kind::Brush: {
      HGDIOBJ old = HandleOf(dc->st.brush);
      dc->st.brush = std::static_pointer_cast<BrushObject>(o);
      return old;
    }
    case Kind::Font: {
      HGDIOBJ old = HandleOf(dc->st.font);
      dc->st.font = std::static_pointer_cast<FontObject>(o);
      return old;
    }
    case Kind::Bitmap: {
      // Bitmaps can be selected only into memory DCs.
      if (!dc->memory) return nullptr;
      auto bmp = std::static_pointer_cast<BitmapObject>(o);
      // A bitmap is in at most one DC at a time (the shared 1 × 1 default aside).
      const DcObject* owner = BitmapOwner(bmp.get());
      // A bitmap held by another DC is refused unless it is permanent; reselecting it into its own
      // DC is allowed.
      if (owner && owner != dc.get() && !bmp->permanent) return nullptr;
      HGDIOBJ old = HandleOf(dc->st.bitmap);
      dc->st.bitmap = bmp;
      return old;
    }
    case Kind::Region: {
      int r = SelectClipRgn(hdc, reinterpret_cast<HRGN>(h));
      return r == ERROR ? HGDI_ERROR : reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(r));
    }
    default: return nullptr;
  }
}

// DCs must go through DeleteDC and icons are never deleted here. An object still selected into any
// DC is refused and stays valid.
BOOL DeleteObject(HGDIOBJ h) {
  auto lock = Lock();
  auto o = FindObject(h);
  if (!o || o->kind == Kind::Dc || o->kind == Kind::Icon) return FALSE;
  if (o->permanent) return TRUE;  // stock objects outlive every request to delete them
  if (IsSelected(o.get())) return FALSE;
  return RemoveObject(h) ? TRUE : FALSE;
}

namespace {
// With no destination, returns the size needed. With one too small, returns 0 and writes nothing;
// for example a BITMAP asked into sizeof(BITMAP) − 1 bytes gives 0.
template <class T>
int CopyOut(const T& value, int size, LPVOID out) {
  if (!out) return static_cast<int>(sizeof(T));
  if (size < static_cast<int>(sizeof(T))) return 0;
  std::memcpy(out, &value, sizeof(T));
  return static_cast<int>(sizeof(T));
}
}  // namespace

int GetObjectW(HGDIOBJ h, int size, LPVOID out) {
  auto lock = Lock();
  auto o = FindObject(h);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Bitmap: {
      const Surface& s = *static_cast<BitmapObject*>(o.get())->surface;
      BITMAP bm;
      bm.bmWidth = s.width();
      bm.bmHeight = s.height();
      // Surfaces hold 32-bit pixels, four bytes per pixel with no row padding.
      bm.bmWidthBytes = s.width() * 4;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = 32;
      return CopyOut(bm, size, out);
    }
    case Kind::Font: return CopyOut(static_cast<FontObject*>(o.get())->lf, size, out);
    case Kind::Pen: return CopyOut(static_cast<PenObject*>(o.get())->lp, size, out);
    case Kind::Brush: return CopyOut(static_cast<BrushObject*>(o.get())->lb, size, out);
    default: return 0;
  }
}

HPEN CreatePen(int style, int width, COLORREF color) {
  LOGPEN lp;
  lp.lopnStyle = static_cast<UINT>(style);
  lp.lopnWidth.x = width;
  lp.lopnColor = color;
  return CreatePenIndirect(&lp);
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
  // Unknown styles are refused before the lock is taken. The width is clamped to 0..1000, so −5
  // becomes 0 and 5000 becomes 1000.
  if (!lp || lp->lopnStyle > PS_INSIDEFRAME) return nullptr;
  auto lock = Lock();
  auto p = std::make_shared<PenObject>();
  p->lp = *lp;
  p->lp.lopnWidth.x = std::clamp<LONG>(p->lp.lopnWidth.x, 0, 1000);
  return reinterpret_cast<HPEN>(AddObject(p));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  LOGBRUSH lb;
  lb.lbStyle = BS_SOLID;
  lb.lbColor = color;
  return CreateBrushIndirect(&lb);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  // Only solid and null brushes are supported; other styles return null.
  if (!lb || (lb->lbStyle != BS_SOLID && lb->lbStyle != BS_NULL)) return nullptr;
  auto lock = Lock();
  auto b = std::make_shared<BrushObject>();
  b->lb = *lb;
  return reinterpret_cast<HBRUSH>(AddObject(b));
}

COLORREF SetDCBrushColor(HDC hdc, COLORREF color) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return CLR_INVALID;
  // Returns the previous colour. The top byte is stripped, so 0x01FF0000 is stored as 0xFF0000.
  return std::exchange(dc->st.dcBrushColor, color & 0xFFFFFF);
}

COLORREF SetDCPenColor(HDC hdc, COLORREF color) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return CLR_INVALID;
  return std::exchange(dc->st.dcPenColor, color & 0xFFFFFF);
}

// ---------------------------------------------------------------------------------
// Bitmaps

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  auto lock = Lock();
  // A negative size or an unknown non-null DC fails. The pixel limit is checked before the
  // zero-size case.
  if ((hdc && !GetDc(hdc)) || cx < 0 || cy < 0) return nullptr;
  if (static_cast<long>(cx) * cy > kMaxPixels) return nullptr;
  // A zero width or height yields the shared stock bitmap rather than a new one; DeleteObject
  // leaves it alive because it is permanent.
  if (cx == 0 || cy == 0) return reinterpret_cast<HBITMAP>(HandleOf(StockObject(9)));
  auto b = std::make_shared<BitmapObject>();
  auto dc = hdc ? GetDc(hdc) : nullptr;
  // A null hdc gives scale 1 here, not the screen scale used by CreateCompatibleDC.
  b->surface = std::make_shared<Surface>(cx, cy, dc ? dc->Scale() : 1);
  return reinterpret_cast<HBITMAP>(AddObject(b));
}

HBITMAP CreateBitmap(int cx, int cy, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (cx <= 0 || cy <= 0 || planes != 1 || static_cast<long>(cx) * cy > kMaxPixels) return nullptr;
  // Only monochrome and 32-bit layouts can be supplied; without bits the new surface is left as
  // created.
  if (bitsPerPixel != 1 && bitsPerPixel != 32) return nullptr;
  auto lock = Lock();
  auto b = std::make_shared<BitmapObject>();
  b->surface = std::make_shared<Surface>(cx, cy);
  if (bits) {
    const auto* p = static_cast<const BYTE*>(bits);
    Surface& s = *b->surface;
    if (bitsPerPixel == 32) {
      for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x) {
          const BYTE* q = p + (static_cast<std::size_t>(y) * cx + x) * 4;
          // Source bytes are blue, green, red and an ignored fourth byte, packed into 0xRRGGBB.
          s.Set(x, y, static_cast<std::uint32_t>(q[2]) << 16 | static_cast<std::uint32_t>(q[1]) << 8 | q[0]);
        }
    } else {
      // Monochrome rows are padded to 16 bits; a set bit is white.
      std::size_t stride = static_cast<std::size_t>((cx + 15) / 16) * 2;
      for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x) {
          bool on = p[y * stride + static_cast<std::size_t>(x / 8)] & (0x80 >> (x % 8));
          s.Set(x, y, on ? 0xFFFFFFu : 0u);
        }
    }
  }
  return reinterpret_cast<HBITMAP>(AddObject(b));
}

// ---------------------------------------------------------------------------------
// The window layer's side

namespace miniwin::gdi {

namespace {
// Atomic so ScreenScale can be read without the GDI lock.
std::atomic<int> g_screenScale{1};
}  // namespace

// Out-of-range scales are clamped, so 0 becomes 1 and 4 becomes 3.
void SetScreenScale(int scale) { g_screenScale = std::clamp(scale, 1, 3); }
int ScreenScale() { return g_screenScale; }

// Makes a window-side DC drawing into the given surface at origin, with an optional system clip
// copied in.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, const Region* clip) {
  if (!surface) return nullptr;
  auto lock = Lock();
  auto dc = std::make_shared<DcObject>();
  dc->target = std::move(surface);
  dc->origin = origin;
  if (clip) dc->sysClip = *clip;
  dc->st = DefaultState(false);
  return reinterpret_cast<HDC>(AddObject(dc));
}

BOOL SetSurfaceDCOrigin(HDC hdc, POINT origin) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  // The three setters below refuse memory DCs, whose surface comes from the selected bitmap.
  if (!dc || dc->memory) return FALSE;
  dc->origin = origin;
  return TRUE;
}

BOOL SetSurfaceDCClip(HDC hdc, const Region* clip) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc || dc->memory) return FALSE;
  if (clip) {
    dc->sysClip = *clip;
  } else {
    // A null clip removes the system clip altogether.
    dc->sysClip.reset();
  }
  return TRUE;
}

BOOL SetSurfaceDCTarget(HDC hdc, std::shared_ptr<Surface> surface) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc || dc->memory || !surface) return FALSE;
  dc->target = std::move(surface);
  return TRUE;
}

std::shared_ptr<Surface> GetDCSurface(HDC hdc) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return nullptr;
  // A memory DC reports its selected bitmap's surface, or null if none; other DCs report their
  // target.
  if (dc->memory) return dc->st.bitmap ? dc->st.bitmap->surface : nullptr;
  return dc->target;
}

std::shared_ptr<Surface> GetBitmapSurface(HBITMAP bmp) {
  auto lock = Lock();
  auto b = Find<BitmapObject>(bmp, Kind::Bitmap);
  return b ? b->surface : nullptr;
}

// The bitmap shares ownership of the surface, so drawing through either one changes the same
// pixels.
HBITMAP CreateBitmapOverSurface(std::shared_ptr<Surface> surface) {
  if (!surface) return nullptr;
  auto lock = Lock();
  auto b = std::make_shared<BitmapObject>();
  b->surface = std::move(surface);
  return reinterpret_cast<HBITMAP>(AddObject(b));
}

HBRUSH CreatePermanentBrush(COLORREF color) {
  auto lock = Lock();
  auto b = std::make_shared<BrushObject>();
  b->lb.lbStyle = BS_SOLID;
  b->lb.lbColor = color;
  // Permanent, so DeleteObject reports success without removing it.
  b->permanent = true;
  return reinterpret_cast<HBRUSH>(AddObject(b));
}

std::optional<Region> GetRegion(HRGN rgn) {
  auto lock = Lock();
  auto r = GetRgn(rgn);
  if (!r) return std::nullopt;
  // Returns a copy, so later changes to the region object do not reach the caller.
  return r->rgn;
}

}  // namespace miniwin::gdi
