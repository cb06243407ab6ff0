/*
 * Keeps the table that maps handle numbers to the drawing objects behind them, builds the stock
 * pens, brushes, fonts and default bitmap the first time Lock() runs, and answers the DC's
 * surface, clip and colour queries. Lock() is the entry point: it takes the recursive mutex and
 * makes sure the stock objects exist, while the other table functions read and write the table
 * without locking, so callers hold the lock from Lock() around them. Each handle packs a serial
 * above the object's Kind in the low four bits. The table holds shared ownership, and so does any
 * DC state that selects an object.
 */
#include "platform/gdi/objects.h"

#include <array>

namespace miniwin::gdi::detail {

namespace {

struct Table {
  std::recursive_mutex mu;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> objects;
  // Handles are never reused: a stale handle stays unknown for good. The low four
  // bits carry the kind so that a handle of one kind never names another.
  // Serials start high so that no handle looks like the small numbers that stand
  // for system colours where a brush is expected.
  std::uint64_t serial = 0x1000;
  // Indexed by the stock-object constants, so its size is one past DC_PEN; slots no stock object
  // fills stay null and get no handle.
  std::array<std::shared_ptr<Object>, DC_PEN + 1> stock{};
  // Set before the objects are built, so the body of MakeStock runs once.
  bool stockMade = false;
};

// A function-local static, built on first use, so the table exists before any caller reaches it.
Table& TheTable() {
  static Table t;
  return t;
}

std::shared_ptr<Object> MakeStockPen(int style, COLORREF c) {
  auto p = std::make_shared<PenObject>();
  p->lp.lopnStyle = static_cast<UINT>(style);
  p->lp.lopnWidth.x = 1;
  p->lp.lopnColor = c;
  return p;
}

std::shared_ptr<Object> MakeStockBrush(UINT style, COLORREF c) {
  auto b = std::make_shared<BrushObject>();
  b->lb.lbStyle = style;
  b->lb.lbColor = c;
  return b;
}

std::shared_ptr<Object> MakeStockFont(LONG height, LONG weight, BYTE pitchAndFamily, const char16_t* face) {
  auto f = std::make_shared<FontObject>();
  f->lf.lfHeight = height;
  f->lf.lfWeight = weight;
  f->lf.lfCharSet = DEFAULT_CHARSET;
  f->lf.lfPitchAndFamily = pitchAndFamily;
  // Copies at most LF_FACESIZE - 1 characters and stops at the face's terminator; lf starts
  // zeroed, so the name stays terminated even when cut short.
  for (int i = 0; i < LF_FACESIZE - 1 && face[i]; ++i) f->lf.lfFaceName[i] = face[i];
  return f;
}

void MakeStock(Table& t) {
  if (t.stockMade) return;
  t.stockMade = true;
  t.stock[WHITE_BRUSH] = MakeStockBrush(BS_SOLID, RGB(255, 255, 255));
  t.stock[LTGRAY_BRUSH] = MakeStockBrush(BS_SOLID, RGB(192, 192, 192));
  t.stock[GRAY_BRUSH] = MakeStockBrush(BS_SOLID, RGB(128, 128, 128));
  t.stock[DKGRAY_BRUSH] = MakeStockBrush(BS_SOLID, RGB(64, 64, 64));
  t.stock[BLACK_BRUSH] = MakeStockBrush(BS_SOLID, RGB(0, 0, 0));
  t.stock[NULL_BRUSH] = MakeStockBrush(BS_NULL, 0);
  t.stock[WHITE_PEN] = MakeStockPen(PS_SOLID, RGB(255, 255, 255));
  t.stock[BLACK_PEN] = MakeStockPen(PS_SOLID, RGB(0, 0, 0));
  t.stock[NULL_PEN] = MakeStockPen(PS_NULL, 0);
  t.stock[OEM_FIXED_FONT] = MakeStockFont(12, FW_NORMAL, FIXED_PITCH | FF_MODERN, u"Terminal");
  t.stock[ANSI_FIXED_FONT] = MakeStockFont(12, FW_NORMAL, FIXED_PITCH | FF_MODERN, u"Courier");
  t.stock[ANSI_VAR_FONT] = MakeStockFont(13, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, u"MS Sans Serif");
  t.stock[SYSTEM_FONT] = MakeStockFont(16, FW_BOLD, VARIABLE_PITCH | FF_SWISS, u"System");
  t.stock[DEVICE_DEFAULT_FONT] = MakeStockFont(16, FW_BOLD, VARIABLE_PITCH | FF_SWISS, u"System");
  t.stock[SYSTEM_FIXED_FONT] = MakeStockFont(15, FW_NORMAL, FIXED_PITCH | FF_MODERN, u"Fixedsys");
  t.stock[DEFAULT_GUI_FONT] = MakeStockFont(-11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, u"MS Shell Dlg");
  // DC_BRUSH and DC_PEN hold no colour of their own: their flags make PenColor and BrushColor read
  // the DC state's colours instead.
  auto dcBrush = std::make_shared<BrushObject>();
  dcBrush->dcBrush = true;
  t.stock[DC_BRUSH] = dcBrush;
  auto dcPen = std::make_shared<PenObject>();
  dcPen->dcPen = true;
  dcPen->lp.lopnWidth.x = 1;
  t.stock[DC_PEN] = dcPen;
  // A memory DC starts with a 1 × 1 bitmap selected, as on Windows.
  auto bmp = std::make_shared<BitmapObject>();
  bmp->surface = std::make_shared<Surface>(1, 1);
  t.stock[9] = bmp;  // index 9 is unused by the stock constants
  // Handles go out in index order; e.g. a brush meeting serial 0x1000 gets (0x1000 << 4) | 2 =
  // 0x10002, and the serial moves to 0x1001.
  for (auto& o : t.stock) {
    if (!o) continue;
    o->permanent = true;
    std::uintptr_t h = (t.serial++ << 4) | static_cast<unsigned>(o->kind);
    o->handle = h;
    t.objects.emplace(h, o);
  }
}

}  // namespace

// Every public call takes this first; because the mutex is recursive, a thread that already holds
// it can take it again without blocking.
std::unique_lock<std::recursive_mutex> Lock() {
  Table& t = TheTable();
  std::unique_lock<std::recursive_mutex> lock(t.mu);
  MakeStock(t);
  return lock;
}

// The caller must hold Lock(). The object keeps its own handle number, so code holding only the
// object can find its table key.
HGDIOBJ AddObject(std::shared_ptr<Object> obj) {
  Table& t = TheTable();
  std::uintptr_t h = (t.serial++ << 4) | static_cast<unsigned>(obj->kind);
  obj->handle = h;
  t.objects.emplace(h, std::move(obj));
  return reinterpret_cast<HGDIOBJ>(h);
}

// Null for any number not in the table, including null and removed handles.
std::shared_ptr<Object> FindObject(const void* handle) {
  Table& t = TheTable();
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

// Drops only the table's reference; DC states that still select the object keep it alive.
bool RemoveObject(const void* handle) { return TheTable().objects.erase(reinterpret_cast<std::uintptr_t>(handle)) > 0; }

namespace {
bool StateHolds(const DcState& s, const Object* obj) {
  return s.pen.get() == obj || s.brush.get() == obj || s.font.get() == obj || s.bitmap.get() == obj;
}
}  // namespace

// Scans every DC in the table, current state first, then each saved state; the first match in
// table order is returned.
const DcObject* BitmapOwner(const BitmapObject* bmp) {
  for (const auto& [h, o] : TheTable().objects) {
    if (o->kind != Kind::Dc) continue;
    const auto* dc = static_cast<const DcObject*>(o.get());
    if (StateHolds(dc->st, bmp)) return dc;
    for (const DcState& s : dc->saved)
      if (StateHolds(s, bmp)) return dc;
  }
  return nullptr;
}

bool IsSelected(const Object* obj) {
  for (const auto& [h, o] : TheTable().objects) {
    if (o->kind != Kind::Dc) continue;
    const auto* dc = static_cast<const DcObject*>(o.get());
    if (StateHolds(dc->st, obj)) return true;
    for (const DcState& s : dc->saved)
      if (StateHolds(s, obj)) return true;
  }
  return false;
}

std::shared_ptr<Object> StockObject(int index) {
  Table& t = TheTable();
  // Out-of-range indexes give null, and so do in-range slots without a stock object.
  if (index < 0 || index >= static_cast<int>(t.stock.size())) return nullptr;
  return t.stock[static_cast<std::size_t>(index)];
}

DcState DefaultState(bool memory) {
  DcState s;
  s.pen = std::static_pointer_cast<PenObject>(StockObject(BLACK_PEN));
  s.brush = std::static_pointer_cast<BrushObject>(StockObject(WHITE_BRUSH));
  s.font = std::static_pointer_cast<FontObject>(StockObject(SYSTEM_FONT));
  // Only memory DCs start with the shared 1 × 1 stock bitmap; other DCs leave bitmap null and draw
  // on their target.
  if (memory) s.bitmap = std::static_pointer_cast<BitmapObject>(StockObject(9));
  return s;
}

Surface* DcObject::surface() const {
  // A memory DC draws into whatever bitmap its current state selects, so with none selected it has
  // no surface.
  if (memory) return st.bitmap ? st.bitmap->surface.get() : nullptr;
  return target.get();
}

// Starts from the whole surface, narrows it by the window layer's clip, then by the app clip
// shifted from DC device coordinates to surface coordinates; e.g. origin (10, 20) moves an app
// clip {0, 0, 5, 5} to {10, 20, 15, 25}.
Region DcObject::Clip() const {
  const Surface* s = surface();
  // No surface gives an empty clip, so nothing is drawn.
  if (!s) return Region{};
  Region r(RECT{0, 0, s->width(), s->height()});
  if (sysClip) r.Intersect(*sysClip);
  if (st.appClip) {
    Region app = *st.appClip;
    app.Offset(origin.x, origin.y);
    r.Intersect(app);
  }
  return r;
}

COLORREF DcObject::PenColor() const {
  if (!st.pen) return 0;
  // The mask keeps only the low three bytes of the COLORREF.
  return (st.pen->dcPen ? st.dcPenColor : st.pen->lp.lopnColor) & 0xFFFFFF;
}

std::optional<COLORREF> DcObject::BrushColor(const BrushObject* b) const {
  // A hollow brush has no colour, so callers skip the fill.
  if (!b || b->lb.lbStyle == BS_NULL) return std::nullopt;
  return (b->dcBrush ? st.dcBrushColor : b->lb.lbColor) & 0xFFFFFF;
}

}  // namespace miniwin::gdi::detail
