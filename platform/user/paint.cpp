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

std::uint32_t WindowPixel(HWND hWnd, int x, int y) {
  std::lock_guard g(detail::Lock());
  detail::Wnd* w = detail::Find(hWnd);
  if (!w) return 0;
  detail::Wnd* top = detail::TopOf(w);
  POINT o = detail::WindowOriginInTop(*w);
  if (x < 0 || y < 0 || x >= w->rect.right - w->rect.left || y >= w->rect.bottom - w->rect.top) return 0;
  return top->backbuffer ? top->backbuffer->At(o.x + x, o.y + y) : 0;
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
  RECT forChildren = area;
  bool eraseChildren = erase;
  if (!Empty(inClient)) {
    POINT o = ClientOriginInTop(*w);
    w->update = Union(w->update, Offset(inClient, -o.x, -o.y));
    w->erase = w->erase || erase;
    touched = true;
    // The window repaints the whole bounding rectangle of its pending areas, so
    // every child over that rectangle must paint again (and erase, if it will).
    forChildren = Offset(w->update, o.x, o.y);
    eraseChildren = w->erase;
  }
  RECT in = FrameInsets(*w);
  if ((frame || !(hit == inClient)) && (in.left || in.top || in.right || in.bottom || frame)) {
    w->ncPaint = true;
    touched = true;
  }
  if (touched) MarkWork(w->thread);
  for (HWND k : w->children)
    if (Wnd* kw = Find(k)) InvalidateTree(kw, forChildren, eraseChildren, false);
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
  const gdi::Surface& bb = *top.backbuffer;
  backend::FrameView f{bb.pixels().data(), bb.deviceWidth(), bb.deviceHeight(), bb.stride()};
  be->Present(top.os, f);
}

}  // namespace

void ResizeBackbuffer(Wnd& top) {
  int cx = std::max<LONG>(0, top.rect.right - top.rect.left), cy = std::max<LONG>(0, top.rect.bottom - top.rect.top);
  auto* be = Backend();
  const int scale = be ? be->Scale() : 1;
  if (cx == top.bbWidth && cy == top.bbHeight && top.backbuffer && top.backbuffer->scale() == scale) return;
  auto next = std::make_shared<gdi::Surface>(cx, cy, scale);
  if (top.backbuffer && top.backbuffer->scale() == scale)
    for (int y = 0; y < std::min(next->deviceHeight(), top.backbuffer->deviceHeight()); ++y)
      std::copy_n(top.backbuffer->row(y), std::min(next->deviceWidth(), top.backbuffer->deviceWidth()), next->row(y));
  top.backbuffer = std::move(next);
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

// A context over the top-level backbuffer with the window's origin, clipped to
// where the window shows (and to clipClient, in client coordinates).
HDC OpenDc(Wnd* w, bool whole, const RECT* clipClient) {
  Wnd* top = TopOf(w);
  if (!top->backbuffer) ResizeBackbuffer(*top);
  POINT o = whole ? WindowOriginInTop(*w) : ClientOriginInTop(*w);
  RECT clip = VisibleWindowInTop(*w, !whole);
  if (clipClient) clip = Intersect(clip, Offset(*clipClient, o.x, o.y));
  miniwin::gdi::Region region(clip);
  return miniwin::gdi::CreateSurfaceDC(top->backbuffer, o, &region);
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
  if (ps && ps->hdc) DeleteDC(ps->hdc);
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
  DeleteDC(hdc);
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
