// Invalidation, the painting order and presenting.
//
// Each top-level window has one backbuffer into which the whole tree paints,
// parents before children. An invalid area is recorded in every window that shows
// in it, parents included: a child that paints only part of itself (transparent,
// or with an erase that paints nothing) then always lands on fresh pixels of its
// parents, and an opaque child is repainted over whatever its parent drew there.
#include <algorithm>
#include <unordered_map>

#include "platform/user/user_internal.h"

namespace miniwin::user {
namespace {

using detail::Lock;

// The layer's own contexts: a surface, an origin and a clip, nothing else.
std::unordered_map<HDC, DcView> g_dcs;
std::uintptr_t g_nextDc = 0x7000000;

HDC OwnOpen(const Surface& s, POINT origin, const RECT& clip) {
  std::lock_guard g(Lock());
  HDC h = reinterpret_cast<HDC>(g_nextDc);
  g_nextDc += 4;
  g_dcs[h] = DcView{s, origin, clip};
  return h;
}

void OwnClose(HDC h) {
  std::lock_guard g(Lock());
  g_dcs.erase(h);
}

void OwnFill(HDC h, const RECT& r, HBRUSH brush) {
  DcView v;
  if (!ViewOfDc(h, &v)) return;
  auto index = reinterpret_cast<std::uintptr_t>(brush);
  if (index == 0 || index > 31) return;
  COLORREF c = GetSysColor(static_cast<int>(index - 1));
  std::uint32_t px = 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  RECT d = detail::Intersect(detail::Offset(r, v.origin.x, v.origin.y), v.clip);
  d = detail::Intersect(d, RECT{0, 0, v.surface.width, v.surface.height});
  for (int y = d.top; y < d.bottom; ++y)
    std::fill_n(v.surface.pixels + static_cast<size_t>(y) * v.surface.stride + d.left, d.right - d.left, px);
}

DcBridge g_bridge{OwnOpen, OwnClose, OwnFill, nullptr, nullptr};

}  // namespace

void SetDcBridge(const DcBridge& bridge) {
  std::lock_guard g(Lock());
  g_bridge = bridge;
}

const DcBridge& GetDcBridge() { return g_bridge; }

bool ViewOfDc(HDC hdc, DcView* view) {
  std::lock_guard g(Lock());
  auto it = g_dcs.find(hdc);
  if (it == g_dcs.end()) return false;
  if (view) *view = it->second;
  return true;
}

std::uint32_t WindowPixel(HWND hWnd, int x, int y) {
  std::lock_guard g(Lock());
  detail::Wnd* w = detail::Find(hWnd);
  if (!w) return 0;
  detail::Wnd* top = detail::TopOf(w);
  POINT o = detail::WindowOriginInTop(*w);
  int bx = o.x + x, by = o.y + y;
  if (x < 0 || y < 0 || x >= w->rect.right - w->rect.left || y >= w->rect.bottom - w->rect.top) return 0;
  if (bx < 0 || by < 0 || bx >= top->bbWidth || by >= top->bbHeight) return 0;
  return top->backbuffer[static_cast<size_t>(by) * top->bbWidth + bx];
}

}  // namespace miniwin::user

namespace miniwin::user::detail {
namespace {

void MarkWork(DWORD thread) { miniwin::base::MarkSynthesizedWork(thread); }

void InvalidateTree(Wnd* w, const RECT& area, bool erase, bool frame) {
  if (!(w->style & WS_VISIBLE)) return;
  RECT win = VisibleWindowInTop(*w, false);
  RECT hit = Intersect(win, area);
  if (Empty(hit)) return;
  RECT client = VisibleWindowInTop(*w, true);
  RECT inClient = Intersect(hit, client);
  bool touched = false;
  if (!Empty(inClient)) {
    POINT o = ClientOriginInTop(*w);
    w->update = Union(w->update, Offset(inClient, -o.x, -o.y));
    w->erase = w->erase || erase;
    touched = true;
  }
  RECT in = FrameInsets(*w);
  if ((frame || !(hit == inClient)) && (in.left || in.top || in.right || in.bottom || frame)) {
    w->ncPaint = true;
    touched = true;
  }
  if (touched) MarkWork(w->thread);
  for (HWND k : w->children)
    if (Wnd* kw = Find(k)) InvalidateTree(kw, area, erase, false);
}

// Windows of one top-level tree in painting order: parents first, siblings from the
// bottom of the z-order up.
void PaintOrder(Wnd* w, std::vector<Wnd*>& out) {
  if (!(w->style & WS_VISIBLE)) return;
  out.push_back(w);
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
    if (Wnd* kw = Find(*it)) PaintOrder(kw, out);
}

bool Pending(const Wnd& w) { return !Empty(w.update) || w.ncPaint; }

void Present(Wnd& top) {
  top.frameDirty = false;
  auto* be = Backend();
  if (!be || !(top.style & WS_VISIBLE)) return;
  backend::FrameView f{top.backbuffer.data(), top.bbWidth, top.bbHeight, top.bbWidth};
  be->Present(top.os, f);
}

}  // namespace

void ResizeBackbuffer(Wnd& top) {
  int cx = std::max<LONG>(0, top.rect.right - top.rect.left), cy = std::max<LONG>(0, top.rect.bottom - top.rect.top);
  if (cx == top.bbWidth && cy == top.bbHeight) return;
  std::vector<std::uint32_t> next(static_cast<size_t>(cx) * cy, 0xFF000000u);
  for (int y = 0; y < std::min(cy, top.bbHeight); ++y)
    std::copy_n(top.backbuffer.begin() + static_cast<size_t>(y) * top.bbWidth, std::min(cx, top.bbWidth),
                next.begin() + static_cast<size_t>(y) * cx);
  top.backbuffer.swap(next);
  top.bbWidth = cx;
  top.bbHeight = cy;
}

void InvalidateInTop(Wnd* top, const RECT& area, bool erase, bool frame) {
  if (!top) return;
  InvalidateTree(top, area, erase, frame);
}

// The next WM_PAINT of the calling thread, in painting order; presents the frames
// whose trees are fully painted.
bool SynthesizePaint(MSG* msg, HWND filter) {
  DWORD self = GetCurrentThreadId();
  std::lock_guard g(Lock());
  for (HWND t : TopLevels()) {
    Wnd* top = Find(t);
    if (!top) continue;
    std::vector<Wnd*> order;
    PaintOrder(top, order);
    for (Wnd* w : order) {
      if (!Pending(*w) || w->thread != self) continue;
      if (filter && filter != w->hwnd) continue;
      *msg = MSG{w->hwnd, WM_PAINT, 0, 0, GetTickCount(), {}};
      return true;
    }
  }
  PresentDirtyFrames(self);
  return false;
}

void PresentDirtyFrames(DWORD thread) {
  std::lock_guard g(Lock());
  for (HWND t : TopLevels()) {
    Wnd* top = Find(t);
    if (!top || top->thread != thread || !top->frameDirty) continue;
    std::vector<Wnd*> order;
    PaintOrder(top, order);
    if (std::none_of(order.begin(), order.end(), [](Wnd* w) { return Pending(*w); })) Present(*top);
  }
}

// Paints everything pending in one tree now, each window once, then presents it.
void PaintPending(Wnd* topArg) {
  HWND topHwnd = topArg->hwnd;
  DWORD self = GetCurrentThreadId();
  std::vector<HWND> done;
  for (;;) {
    HWND next = nullptr;
    {
      std::lock_guard g(Lock());
      Wnd* top = Find(topHwnd);
      if (!top) return;
      std::vector<Wnd*> order;
      PaintOrder(top, order);
      for (Wnd* w : order) {
        if (Pending(*w) && std::find(done.begin(), done.end(), w->hwnd) == done.end()) {
          next = w->hwnd;
          break;
        }
      }
      if (!next) {
        if (top->frameDirty && top->thread == self) Present(*top);
        return;
      }
    }
    done.push_back(next);
    Send(next, WM_PAINT);
  }
}

}  // namespace miniwin::user::detail

using namespace miniwin::user;
using namespace miniwin::user::detail;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

HDC OpenDc(Wnd* w, bool whole, const RECT* clipClient) {
  Wnd* top = TopOf(w);
  Surface s{top->backbuffer.data(), top->bbWidth, top->bbHeight, top->bbWidth};
  POINT o = whole ? WindowOriginInTop(*w) : ClientOriginInTop(*w);
  RECT clip = VisibleWindowInTop(*w, !whole);
  if (clipClient) clip = Intersect(clip, Offset(*clipClient, o.x, o.y));
  return GetDcBridge().open ? GetDcBridge().open(s, o, clip) : nullptr;
}

}  // namespace

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* ps) {
  if (!ps) return nullptr;
  bool nc;
  {
    Guard g(Lock());
    Wnd* w = Find(hWnd);
    if (!w) return nullptr;
    nc = w->ncPaint;
    w->ncPaint = false;
  }
  if (nc) Send(hWnd, WM_NCPAINT, 1);
  RECT area;
  bool erase;
  HDC dc;
  {
    Guard g(Lock());
    Wnd* w = Find(hWnd);
    if (!w) return nullptr;
    area = w->update;
    erase = w->erase;
    w->update = RECT{};
    w->erase = false;
    dc = OpenDc(w, false, &area);
  }
  ps->hdc = dc;
  ps->rcPaint = area;
  ps->fErase = FALSE;
  if (erase && dc) ps->fErase = Send(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc)) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* ps) {
  if (ps && ps->hdc && GetDcBridge().close) GetDcBridge().close(ps->hdc);
  Guard g(Lock());
  if (Wnd* w = Find(hWnd)) TopOf(w)->frameDirty = true;
  return TRUE;
}

HDC GetDC(HWND hWnd) {
  Guard g(Lock());
  Wnd* w = Find(hWnd);
  return w ? OpenDc(w, false, nullptr) : nullptr;
}

HDC GetWindowDC(HWND hWnd) {
  Guard g(Lock());
  Wnd* w = Find(hWnd);
  return w ? OpenDc(w, true, nullptr) : nullptr;
}

// Drawing through a window's context outside painting lands in the backbuffer and
// is presented with the next turn of the thread's input pump.
int ReleaseDC(HWND hWnd, HDC hdc) {
  if (!hdc) return 0;
  if (GetDcBridge().close) GetDcBridge().close(hdc);
  Guard g(Lock());
  if (Wnd* w = Find(hWnd)) {
    Wnd* top = TopOf(w);
    top->frameDirty = true;
    miniwin::base::MarkSynthesizedWork(top->thread);
  }
  return 1;
}

BOOL InvalidateRect(HWND hWnd, const RECT* rect, BOOL erase) {
  Guard g(Lock());
  Wnd* w = Find(hWnd);
  if (!w) {
    if (!hWnd) return FALSE;
    SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    return FALSE;
  }
  if (!IsVisibleChain(*w)) return TRUE;
  RECT client = ClientRectOf(*w);
  RECT area = rect ? Intersect(*rect, client) : client;
  POINT o = ClientOriginInTop(*w);
  area = Intersect(Offset(area, o.x, o.y), VisibleWindowInTop(*w, true));
  if (Empty(area)) return TRUE;
  InvalidateInTop(TopOf(w), area, erase != FALSE, false);
  return TRUE;
}

BOOL ValidateRect(HWND hWnd, const RECT* rect) {
  Guard g(Lock());
  Wnd* w = Find(hWnd);
  if (!w) return FALSE;
  if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top && rect->right >= w->update.right &&
                rect->bottom >= w->update.bottom)) {
    w->update = RECT{};
    w->erase = false;
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND hWnd, RECT* rect, BOOL) {
  Guard g(Lock());
  Wnd* w = Find(hWnd);
  if (!w) return FALSE;
  if (rect) *rect = w->update;
  return Empty(w->update) ? FALSE : TRUE;
}

BOOL UpdateWindow(HWND hWnd) {
  Wnd* top;
  {
    Guard g(Lock());
    Wnd* w = Find(hWnd);
    if (!w) return FALSE;
    top = TopOf(w);
  }
  PaintPending(top);
  return TRUE;
}

BOOL RedrawWindow(HWND hWnd, const RECT* update, HRGN, UINT flags) {
  if (!IsWindow(hWnd)) return FALSE;
  if (flags & RDW_INVALIDATE) {
    InvalidateRect(hWnd, update, (flags & RDW_ERASE) ? TRUE : FALSE);
    if (flags & RDW_FRAME) {
      Guard g(Lock());
      if (Wnd* w = Find(hWnd); w && IsVisibleChain(*w)) {
        w->ncPaint = true;
        miniwin::base::MarkSynthesizedWork(w->thread);
      }
    }
  }
  if (flags & RDW_VALIDATE) ValidateRect(hWnd, update);
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(hWnd);
  return TRUE;
}
