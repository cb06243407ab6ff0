// Internal: the drawing objects behind the handles, the handle table and the DC.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/gdi/gdi.h"

namespace miniwin::gdi::detail {

class RealFont;

enum class Kind : unsigned { Pen = 1, Brush = 2, Dc = 3, Font = 6, Bitmap = 7, Region = 8, Icon = 13 };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool permanent = false;     // stock objects: DeleteObject leaves them alone
  std::uintptr_t handle = 0;  // set when the object enters the table
};

struct PenObject : Object {
  PenObject() : Object(Kind::Pen) {}
  LOGPEN lp{};
  bool dcPen = false;  // DC_PEN: takes the DC's pen colour
};

struct BrushObject : Object {
  BrushObject() : Object(Kind::Brush) {}
  LOGBRUSH lb{};
  bool dcBrush = false;  // DC_BRUSH: takes the DC's brush colour
};

struct FontObject : Object {
  FontObject() : Object(Kind::Font) {}
  LOGFONTW lf{};
  // The face this font was last matched to, and the font-set generation it was
  // matched under; a private font added or removed since forces a new match.
  std::shared_ptr<RealFont> real;
  unsigned generation = 0;
  // The realisation for drawing on a high-DPI surface, and its scale.
  std::shared_ptr<RealFont> scaled;
  int scaledScale = 0;
  unsigned scaledGeneration = 0;
};

struct BitmapObject : Object {
  BitmapObject() : Object(Kind::Bitmap) {}
  std::shared_ptr<Surface> surface;
};

struct RegionObject : Object {
  RegionObject() : Object(Kind::Region) {}
  Region rgn;
};

struct IconObject : Object {
  IconObject() : Object(Kind::Icon) {}
  IconImage image;
  // For a high-DPI screen: the image at `deviceScale` times the size, taken from
  // the icon file's larger images; drawn instead of `image` on surfaces of that scale.
  IconImage device;
  int deviceScale = 1;
  // Every size of the icon file it was loaded from (one image per size, the one
  // with the most colours), smallest first: what a window manager picks from.
  std::vector<IconImage> sizes;
};

struct DcState {
  std::shared_ptr<PenObject> pen;
  std::shared_ptr<BrushObject> brush;
  std::shared_ptr<FontObject> font;
  std::shared_ptr<BitmapObject> bitmap;  // memory DCs only
  COLORREF textColor = 0x000000;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  UINT textAlign = 0;
  POINT current{};
  POINT viewport{};
  std::optional<Region> appClip;  // device coordinates of this DC
  COLORREF dcBrushColor = 0xFFFFFF;
  COLORREF dcPenColor = 0x000000;
};

struct DcObject : Object {
  DcObject() : Object(Kind::Dc) {}
  bool memory = false;
  int scale = 1;                    // memory DCs: the scale of what they are compatible with
  std::shared_ptr<Surface> target;  // surface DCs
  POINT origin{};                   // surface position of device (0, 0)
  std::optional<Region> sysClip;    // surface coordinates, set by the window layer
  DcState st;
  std::vector<DcState> saved;

  Surface* surface() const;
  // Device pixels per logical pixel of what this DC draws on.
  int Scale() const {
    const Surface* s = surface();
    return !memory && s ? s->scale() : scale;
  }
  // Where drawing may land, in surface coordinates.
  Region Clip() const;
  // Logical to surface coordinates.
  int SX(int x) const { return x + st.viewport.x + origin.x; }
  int SY(int y) const { return y + st.viewport.y + origin.y; }
  RECT ToSurface(const RECT& r) const { return {SX(r.left), SY(r.top), SX(r.right), SY(r.bottom)}; }
  COLORREF PenColor() const;
  // The brush's colour, or nullopt for a hollow brush.
  std::optional<COLORREF> BrushColor(const BrushObject* b) const;
};

// The one lock every call of the layer holds while it runs.
std::unique_lock<std::recursive_mutex> Lock();

HGDIOBJ AddObject(std::shared_ptr<Object> obj);
std::shared_ptr<Object> FindObject(const void* handle);
template <class T>
std::shared_ptr<T> Find(const void* handle, Kind kind) {
  std::shared_ptr<Object> o = FindObject(handle);
  if (!o || o->kind != kind) return nullptr;
  return std::static_pointer_cast<T>(o);
}
// The live DC or region a handle names, or null.
inline std::shared_ptr<DcObject> GetDc(HDC h) { return Find<DcObject>(h, Kind::Dc); }
inline std::shared_ptr<RegionObject> GetRgn(HRGN h) { return Find<RegionObject>(h, Kind::Region); }
bool RemoveObject(const void* handle);
// Whether any live DC (current or saved state) holds the object.
bool IsSelected(const Object* obj);
// The DC whose current or saved state holds the bitmap, if any.
const DcObject* BitmapOwner(const BitmapObject* bmp);
std::shared_ptr<Object> StockObject(int index);

// Fresh DC state with the stock defaults.
DcState DefaultState(bool memory);

}  // namespace miniwin::gdi::detail
