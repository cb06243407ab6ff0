// Where windows are: window and client rectangles, mapping points between windows
// and the screen, moving, sizing, showing and z-order, placement, finding the
// window under a point, and the rectangle helpers.
#include <algorithm>

#include "platform/user/user_internal.h"

using namespace miniwin::user::detail;
namespace backend = miniwin::backend;

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
}  // namespace

// ---- geometry --------------------------------------------------------------------

BOOL GetWindowRect(HWND hWnd, RECT* rect) {
  // The desktop handle is not in the window table; its rectangle is the work area.
  if (hWnd == GetDesktopWindow()) return SystemParametersInfo(SPI_GETWORKAREA, 0, rect, 0);
  Guard g(Lock());
  Wnd* w = Checked(hWnd);
  if (!w || !rect) return FALSE;
  if (!w->parent) {
    *rect = w->rect;
  } else {
    // A child's rect is relative to its parent's client area. Its screen corner is the top-level's
    // screen corner plus the child's offset in the backbuffer, and its size is kept.
    Wnd* top = TopOf(w);
    POINT o = WindowOriginInTop(*w);
    *rect = RECT{top->rect.left + o.x, top->rect.top + o.y, top->rect.left + o.x + (w->rect.right - w->rect.left),
                 top->rect.top + o.y + (w->rect.bottom - w->rect.top)};
  }
  return TRUE;
}

BOOL GetClientRect(HWND hWnd, RECT* rect) {
  // The desktop's client rectangle is the work area moved to (0, 0).
  if (hWnd == GetDesktopWindow() && SystemParametersInfo(SPI_GETWORKAREA, 0, rect, 0)) {
    OffsetRect(rect, -rect->left, -rect->top);
    return TRUE;
  }
  Guard g(Lock());
  Wnd* w = Checked(hWnd);
  if (!w || !rect) return FALSE;
  *rect = ClientRectOf(*w);
  return TRUE;
}

BOOL ClientToScreen(HWND hWnd, POINT* pt) {
  Guard g(Lock());
  Wnd* w = Checked(hWnd);
  if (!w || !pt) return FALSE;
  POINT o = ClientOriginOnScreen(*w);
  pt->x += o.x;
  pt->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, POINT* pt) {
  Guard g(Lock());
  Wnd* w = Checked(hWnd);
  if (!w || !pt) return FALSE;
  POINT o = ClientOriginOnScreen(*w);
  pt->x -= o.x;
  pt->y -= o.y;
  return TRUE;
}

// A null or desktop window stands for the screen.
int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count) {
  // Both origins are client origins on screen, so the points move by their difference. If either
  // handle names no window, the call returns 0 and leaves the points alone.
  Guard g(Lock());
  auto origin = [](HWND h, bool* ok) {
    if (!h || h == GetDesktopWindow()) return POINT{0, 0};
    Wnd* w = Find(h);
    if (!w) {
      *ok = false;
      return POINT{0, 0};
    }
    return ClientOriginOnScreen(*w);
  };
  bool ok = true;
  POINT a = origin(from, &ok), b = origin(to, &ok);
  if (!ok) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    return 0;
  }
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; pts && i < count; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  // Returns the shift packed into two 16-bit halves, x low and y high. A shift of (16, 27) gives
  // 27 << 16 | 16, and a negative component wraps within its half.
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<WORD>(dx)) |
                          (static_cast<std::uint32_t>(static_cast<WORD>(dy)) << 16));
}

BOOL SetWindowPos(HWND hWnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  bool moved = false, sized = false, show = false, hide = false;
  {
    Guard g(Lock());
    Wnd* w = Checked(hWnd);
    if (!w) return FALSE;
    RECT r = w->rect;
    RECT nr = r;
    // NOMOVE keeps the origin and NOSIZE the size. From {0, 0, 20, 20}, x 10 and y 12 give {10,
    // 12, 30, 32}: moved but not sized.
    if (!(flags & SWP_NOMOVE)) nr = Offset(RECT{0, 0, r.right - r.left, r.bottom - r.top}, x, y);
    if (!(flags & SWP_NOSIZE)) {
      nr.right = nr.left + std::max(0, cx);
      nr.bottom = nr.top + std::max(0, cy);
    }
    moved = nr.left != r.left || nr.top != r.top;
    sized = (nr.right - nr.left) != (r.right - r.left) || (nr.bottom - nr.top) != (r.bottom - r.top);
    const bool redraw = !(flags & SWP_NOREDRAW);
    // The old area in the parent is invalidated before the rectangle changes; the new area is
    // invalidated further down.
    if ((moved || sized) && redraw && w->parent && IsVisibleChain(*w)) InvalidateCovered(w);
    w->rect = nr;
    if (!w->parent) {
      // While maximised the normal rectangle is left alone, so restoring returns to the size from
      // before maximising.
      if (!w->maximized) w->restored = nr;
      if ((moved || sized) && Backend()) Backend()->SetRect(w->os, nr);
      if (sized) ResizeBackbuffer(*w);
    }
    if (!(flags & SWP_NOZORDER)) {
      std::vector<HWND>* list = &TopLevels();
      if (w->parent) list = &Find(w->parent)->children;
      // TOPMOST and NOTOPMOST both move the window to the front of its list. For a top-level
      // window they also set or clear WS_EX_TOPMOST and tell the backend.
      if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        if (!w->parent) {
          bool top = insertAfter == HWND_TOPMOST;
          if (top) w->exStyle |= WS_EX_TOPMOST;
          else w->exStyle &= ~WS_EX_TOPMOST;
          if (Backend()) Backend()->SetTopmost(w->os, top);
        }
        std::erase(*list, hWnd);
        list->insert(list->begin(), hWnd);
      } else if (insertAfter == HWND_TOP || insertAfter == HWND_BOTTOM) {
        std::erase(*list, hWnd);
        if (insertAfter == HWND_TOP) list->insert(list->begin(), hWnd);
        else list->push_back(hWnd);
        // Only a visible top-level window moved to HWND_TOP is raised in the backend.
        if (!w->parent && insertAfter == HWND_TOP && Backend() && (w->style & WS_VISIBLE)) Backend()->Raise(w->os);
      } else if (insertAfter != hWnd) {
        auto it = std::find(list->begin(), list->end(), insertAfter);
        if (it != list->end()) {
          // The window is erased first and insertAfter is found again, because erasing invalidates
          // the iterator. An unknown insertAfter leaves the order unchanged.
          std::erase(*list, hWnd);
          it = std::find(list->begin(), list->end(), insertAfter);
          list->insert(it + 1, hWnd);
        }
      }
      if (w->parent) InvalidateCovered(w);
    }
    if ((moved || sized) && redraw) {
      if (w->parent) {
        if (IsVisibleChain(*w)) InvalidateCovered(w);
      } else if (sized && (w->style & WS_VISIBLE)) {
        // A resized, visible top-level window repaints its whole backbuffer, frame included.
        InvalidateInTop(w, RECT{0, 0, w->bbWidth, w->bbHeight}, true, true);
      }
    }
    // Showing and hiding are decided under the lock but carried out after it is released, since
    // they send messages.
    show = (flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE);
    hide = (flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE);
  }
  // The report goes out only when something changed, so SWP_NOMOVE | SWP_NOSIZE alone sends
  // nothing.
  if (moved || sized) SendSizeMove(hWnd, moved, sized);
  if (show) ShowWindow(hWnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (hide) ShowWindow(hWnd, SW_HIDE);
  return TRUE;
}

BOOL MoveWindow(HWND hWnd, int x, int y, int width, int height, BOOL repaint) {
  // A FALSE repaint becomes SWP_NOREDRAW: the rectangle changes but nothing is invalidated.
  return SetWindowPos(hWnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL ShowWindow(HWND hWnd, int cmd) {
  bool wasVisible, top, activate = false, maximize = false, restore = false;
  {
    Guard g(Lock());
    Wnd* w = Checked(hWnd);
    if (!w) return FALSE;
    // The result of the call is this earlier visibility, not whether anything changed.
    wasVisible = (w->style & WS_VISIBLE) != 0;
    top = !w->parent;
    // Maximising and restoring apply only to top-level windows, and only when the state actually
    // changes.
    if (cmd == SW_MAXIMIZE) maximize = top && !w->maximized;
    if (cmd == SW_SHOWNORMAL || cmd == SW_RESTORE) restore = top && w->maximized;
    // Any command other than SW_HIDE, SW_SHOWNA and SW_SHOWNOACTIVATE activates a top-level
    // window, even one already visible.
    activate = top && cmd != SW_HIDE && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE;
  }
  if (cmd == SW_HIDE) {
    // Hiding a hidden window sends nothing and returns FALSE.
    if (!wasVisible) return FALSE;
    Send(hWnd, WM_SHOWWINDOW, FALSE);
    Guard g(Lock());
    Wnd* w = Find(hWnd);
    if (!w) return TRUE;
    if (w->parent) InvalidateCovered(w);
    w->style &= ~WS_VISIBLE;
    // A hidden window draws nothing, so its pending update is dropped.
    w->update = RECT{};
    if (top && Backend()) {
      Backend()->Show(w->os, false);
      if (GetForegroundWindow() == hWnd) Activate(nullptr, false);
    }
    // Runs at most once. Focus is dropped when it is on this window or any of its descendants.
    for (HWND f = GetFocus(); f; f = nullptr)
      if (f == hWnd || IsChild(hWnd, f)) SetFocus(nullptr);
    return TRUE;
  }
  if (maximize || restore) {
    // The backend decides the maximised rectangle (the work area); the restored one
    // is kept here for GetWindowPlacement and for the way back.
    {
      Guard g(Lock());
      Wnd* w = Find(hWnd);
      auto* be = Backend();
      if (maximize) {
        // The current rectangle becomes the restored one before the backend changes it.
        w->restored = w->rect;
        be->Maximize(w->os);
        w->maximized = true;
      } else {
        be->Restore(w->os);
        w->maximized = false;
      }
      RECT nr = maximize ? be->GetRect(w->os) : w->restored;
      // If the backend gives no maximised rectangle, the whole screen is used.
      if (maximize && Empty(nr)) nr = be->ScreenRect();
      w->rect = nr;
      be->SetRect(w->os, nr);
      ResizeBackbuffer(*w);
      InvalidateInTop(w, RECT{0, 0, w->bbWidth, w->bbHeight}, true, true);
    }
    SendSizeMove(hWnd, true, true);
    OfferScreenSaverSoon();
  }
  if (!wasVisible) {
    Send(hWnd, WM_SHOWWINDOW, TRUE);
    Guard g(Lock());
    Wnd* w = Find(hWnd);
    if (!w) return FALSE;
    w->style |= WS_VISIBLE;
    if (w->parent) {
      InvalidateCovered(w);
    } else {
      InvalidateInTop(w, RECT{0, 0, w->bbWidth, w->bbHeight}, true, true);
      if (Backend()) Backend()->Show(w->os, true);
    }
  }
  if (activate) Activate(hWnd, true);
  return wasVisible ? TRUE : FALSE;
}

BOOL GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* wp) {
  Guard g(Lock());
  Wnd* w = Checked(hWnd);
  if (!w || !wp) return FALSE;
  wp->flags = 0;
  // Maximised is checked before visibility, so a hidden maximised window still reports
  // SW_SHOWMAXIMIZED.
  wp->showCmd = w->maximized ? SW_SHOWMAXIMIZED : ((w->style & WS_VISIBLE) ? SW_SHOWNORMAL : SW_HIDE);
  // A maximised top-level window reports its saved rectangle; children and unmaximised windows
  // report their current one.
  wp->rcNormalPosition = w->parent ? w->rect : (w->maximized ? w->restored : w->rect);
  wp->ptMaxPosition = POINT{-1, -1};
  wp->ptMinPosition = POINT{-1, -1};
  return TRUE;
}

BOOL SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* wp) {
  if (!wp || !IsWindow(hWnd)) return FALSE;
  const RECT& r = wp->rcNormalPosition;
  // The rectangle is set before the show command, so a maximise that follows saves it as the
  // restored rectangle.
  SetWindowPos(hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hWnd, static_cast<int>(wp->showCmd));
  return TRUE;
}

HWND ChildWindowFromPoint(HWND parent, POINT client) {
  Guard g(Lock());
  Wnd* p = Checked(parent);
  if (!p) return nullptr;
  // The point is in the parent's client coordinates, which the children's rectangles share. The
  // frontmost visible child containing it wins, and only direct children are tried.
  for (HWND k : p->children) {
    Wnd* kw = Find(k);
    if (kw && (kw->style & WS_VISIBLE) && client.x >= kw->rect.left && client.x < kw->rect.right &&
        client.y >= kw->rect.top && client.y < kw->rect.bottom)
      return k;
  }
  RECT cr = ClientRectOf(*p);
  // With no child under the point, the parent is returned if the point is in its client area,
  // otherwise null.
  return PtInRect(&cr, client) ? parent : nullptr;
}

HWND WindowFromPoint(POINT screen) {
  Guard g(Lock());
  // Top-level windows are tried front to back by whole window rectangle. Inside one, the search
  // descends to the frontmost visible child under the point at each level, converting the screen
  // point to that level's client coordinates. It returns the deepest window found.
  for (HWND t : TopLevels()) {
    Wnd* w = Find(t);
    if (!w || !(w->style & WS_VISIBLE) || !PtInRect(&w->rect, screen)) continue;
    HWND cur = t;
    for (;;) {
      Wnd* cw = Find(cur);
      POINT o = ClientOriginOnScreen(*cw);
      HWND next = nullptr;
      for (HWND k : cw->children) {
        Wnd* kw = Find(k);
        POINT p{screen.x - o.x, screen.y - o.y};
        if (kw && (kw->style & WS_VISIBLE) && PtInRect(&kw->rect, p)) {
          next = k;
          break;
        }
      }
      if (!next) return cur;
      cur = next;
    }
  }
  return nullptr;
}

BOOL BringWindowToTop(HWND hWnd) { return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL SystemParametersInfo(UINT action, UINT, void* pv, UINT) {
  if (action != SPI_GETWORKAREA || !pv) return FALSE;
  *static_cast<RECT*>(pv) = Backend() ? Backend()->ScreenRect() : RECT{0, 0, 1024, 768};
  return TRUE;
}

// ---- rectangles ------------------------------------------------------------------

BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }
// A null rectangle counts as empty.
BOOL IsRectEmpty(const RECT* r) { return !r || Empty(*r) ? TRUE : FALSE; }
BOOL PtInRect(const RECT* r, POINT p) {
  // Right and bottom edges are excluded: {0, 0, 10, 10} holds (9, 9) but not (10, 0).
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom ? TRUE : FALSE;
}
BOOL OffsetRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  *r = Offset(*r, dx, dy);
  return TRUE;
}
BOOL InflateRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  *r = RECT{r->left - dx, r->top - dy, r->right + dx, r->bottom + dy};
  return TRUE;
}
BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  *dst = Intersect(*a, *b);
  // With no overlap, the all-zero rectangle is stored and FALSE returned.
  return Empty(*dst) ? FALSE : TRUE;
}
BOOL UnionRect(RECT* dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  *dst = Union(*a, *b);
  // Returns FALSE only when both inputs are empty.
  return Empty(*dst) ? FALSE : TRUE;
}
BOOL EqualRect(const RECT* a, const RECT* b) { return a && b && *a == *b ? TRUE : FALSE; }
BOOL CopyRect(RECT* dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}

