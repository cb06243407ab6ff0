// The window tree, creation and destruction. Window classes are window_class.cpp;
// a window's state is in window_state.cpp; where windows are and how they move, in
// window_geometry.cpp.
#include <algorithm>
#include <cwctype>
#include <map>

#include "platform/user/controls.h"
#include "platform/user/user_internal.h"

namespace miniwin::user::detail {

namespace {

// Owns every live window, keyed by handle. Erasing an entry frees its state, so a Wnd pointer is
// good only while the lock is held and the entry stays.
std::unordered_map<HWND, std::unique_ptr<Wnd>> g_windows;
// Top-level handles in z-order, front first; children are kept in their parent's children list
// instead.
std::vector<HWND> g_topLevels;
// Handles count up from here in steps of 4 and this counter only grows, so a stale handle cannot
// name a newer window. Smaller values, such as the desktop handle, never name a window.
std::uintptr_t g_nextHandle = 0x10000;

}  // namespace

// As a function-local static, the lock exists before its first use, whatever the order of static
// initialisation.
std::recursive_mutex& Lock() {
  static std::recursive_mutex m;
  return m;
}

Wnd* Find(HWND hwnd) {
  auto it = g_windows.find(hwnd);
  return it == g_windows.end() ? nullptr : it->second.get();
}

std::vector<HWND>& TopLevels() { return g_topLevels; }

// Follows parent links up to the window with no parent. A top-level window returns itself, and
// null returns null.
Wnd* TopOf(Wnd* w) {
  while (w && w->parent) w = Find(w->parent);
  return w;
}

// Linear search of the top-level list; children are not in it and keep os at 0.
Wnd* FindByOs(backend::OsWindowId os) {
  for (HWND h : g_topLevels) {
    Wnd* w = Find(h);
    if (w && w->os == os) return w;
  }
  return nullptr;
}

// Each side gets 2 for WS_EX_CLIENTEDGE and 1 for WS_BORDER or WS_DLGFRAME. The top also gets the
// caption height, but only when both bits of WS_CAPTION are set. For example, WS_BORDER with a
// client edge gives 3 on every side.
RECT FrameInsets(const Wnd& w) {
  int b = 0;
  if (w.exStyle & WS_EX_CLIENTEDGE) b += 2;
  if (w.style & (WS_BORDER | WS_DLGFRAME)) b += 1;
  int caption = (w.style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0;
  return RECT{b, b + caption, b, b};
}

// The frame is taken off the window size, and the result is clamped at zero. A 100 by 100
// WS_BORDER window gives (0, 0, 98, 98); a 1-pixel-wide one gives width 0.
RECT ClientRectOf(const Wnd& w) {
  RECT in = FrameInsets(w);
  int cx = std::max<LONG>(0, w.rect.right - w.rect.left - in.left - in.right);
  int cy = std::max<LONG>(0, w.rect.bottom - w.rect.top - in.top - in.bottom);
  return RECT{0, 0, cx, cy};
}

// Recurses through ClientOriginInTop up the parent chain. The top-level's window corner is the
// backbuffer origin, and each child's rect is added to its parent's client origin.
POINT WindowOriginInTop(const Wnd& w) {
  if (!w.parent) return POINT{0, 0};
  Wnd* p = Find(w.parent);
  if (!p) return POINT{0, 0};
  POINT o = ClientOriginInTop(*p);
  return POINT{o.x + w.rect.left, o.y + w.rect.top};
}

// For example, a WS_BORDER child at (10, 20) in a frameless top-level has window origin (10, 20)
// and client origin (11, 21).
POINT ClientOriginInTop(const Wnd& w) {
  POINT o = WindowOriginInTop(w);
  RECT in = FrameInsets(w);
  return POINT{o.x + in.left, o.y + in.top};
}

// The backbuffer origin is the top-level's window corner, so adding that corner turns a backbuffer
// offset into a screen point.
POINT ClientOriginOnScreen(const Wnd& w) {
  Wnd* top = TopOf(const_cast<Wnd*>(&w));
  POINT o = ClientOriginInTop(w);
  return POINT{top->rect.left + o.x, top->rect.top + o.y};
}

// Any non-overlap, including rectangles that only touch, yields the all-zero rectangle.
RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return RECT{};
  return r;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// An empty side is ignored rather than stretching the result toward its coordinates; when both are
// empty, b is returned.
RECT Union(const RECT& a, const RECT& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

RECT Offset(const RECT& r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Starts from the window's own rectangle in backbuffer coordinates. It then clips by the client
// area of each ancestor, the top-level included, and is empty when an ancestor hides it entirely.
RECT VisibleWindowInTop(const Wnd& w, bool clientOnly) {
  POINT o = clientOnly ? ClientOriginInTop(w) : WindowOriginInTop(w);
  RECT r;
  if (clientOnly) {
    r = Offset(ClientRectOf(w), o.x, o.y);
  } else {
    r = RECT{o.x, o.y, o.x + (w.rect.right - w.rect.left), o.y + (w.rect.bottom - w.rect.top)};
  }
  for (Wnd* p = w.parent ? Find(w.parent) : nullptr; p; p = p->parent ? Find(p->parent) : nullptr)
    r = Intersect(r, VisibleWindowInTop(*p, true));
  return r;
}

// A single hidden ancestor makes the whole chain invisible.
bool IsVisibleChain(const Wnd& w) {
  for (const Wnd* p = &w; p; p = p->parent ? Find(p->parent) : nullptr)
    if (!(p->style & WS_VISIBLE)) return false;
  return true;
}

// The backend in logical pixels: on a high-DPI desktop the window tree keeps its
// 1x coordinates and only the backbuffers hold device pixels.
backend::VideoBackend* Backend() {
  // Each call pushes the backend's current scale to the drawing layer, so a scale change is picked
  // up on the next use.
  backend::VideoBackend* v = backend::ScaledVideo();
  if (v) gdi::SetScreenScale(v->Scale());
  return v;
}

// Thread-local: a hook set on one thread applies only to a window that thread creates.
std::function<void(HWND)>& CreateHook() {
  thread_local std::function<void(HWND)> hook;
  return hook;
}

}  // namespace miniwin::user::detail

using namespace miniwin::user::detail;
namespace backend = miniwin::backend;

namespace miniwin::user::detail {
namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
}  // namespace

Wnd* Checked(HWND h) {
  Wnd* w = Find(h);
  if (!w) SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  return w;
}

// Reads the procedure under the lock, then calls it with the lock released, so the procedure may
// call back into the layer. A handle naming no window returns 0 without any call; a null procedure
// falls back to DefWindowProc.
LRESULT RunProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC proc;
  {
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    if (!w) return 0;
    proc = w->proc;
  }
  return proc ? proc(hwnd, msg, wp, lp) : DefWindowProc(hwnd, msg, wp, lp);
}

// taskbar is on unless WS_EX_TOOLWINDOW is set without WS_EX_APPWINDOW; WS_EX_NOACTIVATE maps to
// the backend's popup flag.
backend::WindowFlags OsFlags(const Wnd& w) {
  backend::WindowFlags f;
  f.topmost = (w.exStyle & WS_EX_TOPMOST) != 0;
  f.taskbar = (w.exStyle & WS_EX_APPWINDOW) || !(w.exStyle & WS_EX_TOOLWINDOW);
  f.popup = (w.exStyle & WS_EX_NOACTIVATE) != 0;
  return f;
}

// Invalidates the area a child covers in its parent (all of it, through the
// parent's painting), after it moved, resized, appeared or went away.
void InvalidateCovered(Wnd* w) {
  // Skips top-level windows and children whose parent chain is hidden. Otherwise the child's whole
  // window area, frame included, is marked for erase in the top-level backbuffer.
  if (!w->parent || !IsVisibleChain(*Find(w->parent))) return;
  RECT area = VisibleWindowInTop(*w, false);
  InvalidateInTop(TopOf(w), area, true, false);
}

// Copies the rectangle under the lock and sends with the lock released. The flags report only what
// changed, plus SWP_NOZORDER; the position is in parent client coordinates for a child and on
// screen for a top-level window.
void SendSizeMove(HWND hwnd, bool moved, bool sized) {
  WINDOWPOS pos{};
  RECT r;
  {
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    if (!w) return;
    r = w->rect;
  }
  pos.hwnd = hwnd;
  pos.x = r.left;
  pos.y = r.top;
  pos.cx = r.right - r.left;
  pos.cy = r.bottom - r.top;
  pos.flags = (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE) | SWP_NOZORDER;
  Send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

}  // namespace miniwin::user::detail

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

void DestroyTree(HWND hwnd) {
  // WM_DESTROY goes out while the window and its children are still whole.
  Send(hwnd, WM_DESTROY);
  // A copy, because procedures run unlocked and may change the children list during the loop.
  std::vector<HWND> kids;
  {
    Guard g(Lock());
    if (Wnd* w = Find(hwnd)) kids = w->children;
  }
  for (HWND k : kids) {
    {
      Guard g(Lock());
      Wnd* kw = Find(k);
      // Marking before recursing makes a DestroyWindow on that child, from inside a procedure,
      // return at once. An already-marked child is being destroyed elsewhere and is skipped.
      if (!kw || kw->destroying) continue;
      kw->destroying = true;
    }
    DestroyTree(k);
  }
  Send(hwnd, WM_NCDESTROY);
  // After WM_NCDESTROY the window leaves every table. The final erase frees its state, so w must
  // not be used after it.
  Guard g(Lock());
  Wnd* w = Find(hwnd);
  if (!w) return;
  miniwin::base::UnregisterWindowTarget(hwnd);
  ForgetWindow(hwnd);
  if (w->parent) {
    if (Wnd* p = Find(w->parent)) std::erase(p->children, hwnd);
  } else {
    std::erase(g_topLevels, hwnd);
    if (w->os && Backend()) Backend()->Destroy(w->os);
  }
  g_windows.erase(hwnd);
}

}  // namespace

// ---- creation and destruction ----------------------------------------------------

HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  miniwin::user::RegisterControlClasses();
  HWND hwnd;
  {
    // Everything up to registering the window happens under one lock, and no procedure runs inside
    // this block.
    Guard g(Lock());
    auto cls = FindClass(className);
    if (!cls) {
      SetLastError(static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
      return nullptr;
    }
    Wnd* pw = parent ? Find(parent) : nullptr;
    if ((style & WS_CHILD) && !pw) {
      SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
      return nullptr;
    }
    const bool child = (style & WS_CHILD) != 0;
    // Class backgrounds name system colours; the drawing layer asks us for them.
    static const bool colors = (miniwin::gdi::SetSystemColorSource(GetSysColor), true);
    (void)colors;
    // A top-level window needs an OS window, so without a backend only children can be made.
    if (!child && !Backend()) {
      SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      return nullptr;
    }
    // CW_USEDEFAULT in x places the window at (0, 0). In width it gives 320 by 320 for a top-level
    // window and an empty size for a child.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = child ? 0 : 320;
    auto w = std::make_unique<Wnd>();
    hwnd = reinterpret_cast<HWND>(g_nextHandle);
    g_nextHandle += 4;
    w->hwnd = hwnd;
    w->thread = GetCurrentThreadId();
    w->cls = cls;
    w->proc = cls->wc.lpfnWndProc;
    // WS_VISIBLE is held back until WM_CREATE has succeeded; the window is shown below.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    // Extra bytes round up to 8-byte slots, plus 4 more. A cbWndExtra of 12 gives 2 + 4 = 6 slots,
    // and zero or a negative count gives 4.
    w->extra.assign(static_cast<size_t>(std::max(0, cls->wc.cbWndExtra) + 7) / 8 + 4, 0);
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    // restored starts as the creation rectangle, so placement has a normal position before any
    // maximise.
    w->restored = w->rect;
    if (windowName) w->text = windowName;
    if (child) {
      w->parent = parent;
      w->id = reinterpret_cast<LONG_PTR>(menu);
      // New windows, children here and top-level windows below, go to the front of their z-order
      // list.
      pw->children.insert(pw->children.begin(), hwnd);
    } else {
      // The owner is always top-level: passing a child as the parent makes that child's top-level
      // window the owner.
      if (pw) w->owner = TopOf(pw)->hwnd;
      w->os = Backend()->Create(w->rect, OsFlags(*w));
      ResizeBackbuffer(*w);
      g_topLevels.insert(g_topLevels.begin(), hwnd);
    }
    // The callback forwards messages for this handle to RunProc, so they reach the procedure
    // unlocked.
    miniwin::base::RegisterWindowTarget(hwnd, [hwnd](HWND, UINT m, WPARAM wp, LPARAM lp) {
      return RunProc(hwnd, m, wp, lp);
    });
    g_windows[hwnd] = std::move(w);
    if (!child) Backend()->SetTitle(g_windows[hwnd]->os, g_windows[hwnd]->text);
  }
  if (!(style & WS_CHILD)) EnsurePump();
  // The hook is moved out and cleared before it runs, so it fires for one window only, even if it
  // creates windows itself.
  if (auto& hook = CreateHook()) {
    auto run = std::move(hook);
    hook = nullptr;
    run(hwnd);
  }
  // The CREATESTRUCT carries the position and size after the CW_USEDEFAULT substitution above.
  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // Destroys the half-made window unless a procedure has already done so.
  auto fail = [&] {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    return static_cast<HWND>(nullptr);
  };
  // Creation fails with null in three cases: WM_NCCREATE returns 0, WM_CREATE returns -1, or a
  // procedure destroys the window during either.
  if (!Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || !IsWindow(hwnd)) return fail();
  if (Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1 || !IsWindow(hwnd)) return fail();
  SendSizeMove(hwnd, true, true);
  if (style & WS_VISIBLE) {
    // A visible child turns visible without WM_SHOWWINDOW and only repaints its area in the
    // parent. A top-level window goes through ShowWindow, which also activates it.
    if (style & WS_CHILD) {
      Guard g(Lock());
      if (Wnd* w = Find(hwnd)) {
        w->style |= WS_VISIBLE;
        InvalidateCovered(w);
      }
    } else {
      ShowWindow(hwnd, SW_SHOW);
    }
  }
  // A procedure may still destroy the window while it is being shown.
  return IsWindow(hwnd) ? hwnd : nullptr;
}

HWND CreateWindow(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  return CreateWindowEx(0, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}

// WM_DESTROY goes to the window before its children, WM_NCDESTROY to the children
// before the window; the handle is dead once WM_NCDESTROY has returned. Owned
// pop-ups are destroyed before their owner.
BOOL DestroyWindow(HWND hWnd) {
  std::vector<HWND> owned;
  {
    Guard g(Lock());
    Wnd* w = Checked(hWnd);
    if (!w) return FALSE;
    // Only the creating thread may destroy a window.
    if (w->thread != GetCurrentThreadId()) {
      SetLastError(static_cast<DWORD>(ERROR_ACCESS_DENIED));
      return FALSE;
    }
    // A window already being destroyed reports success without starting again, so nested calls
    // from destroy handlers end here.
    if (w->destroying) return TRUE;
    for (HWND t : g_topLevels)
      if (Wnd* o = Find(t); o && o->owner == hWnd) owned.push_back(t);
  }
  // Owned windows are collected under the lock but destroyed without it, since destruction sends
  // messages.
  for (HWND o : owned) DestroyWindow(o);
  {
    Guard g(Lock());
    Wnd* w = Find(hWnd);
    // Destroying an owned window may already have destroyed this one.
    if (!w || w->destroying) return TRUE;
    w->destroying = true;
  }
  bool wasVisible;
  {
    Guard g(Lock());
    Wnd* w = Find(hWnd);
    wasVisible = w && (w->style & WS_VISIBLE);
  }
  // Hiding first repaints the parent's area and gives up foreground and focus while the tree is
  // still whole.
  if (wasVisible) ShowWindow(hWnd, SW_HIDE);
  DestroyTree(hWnd);
  return TRUE;
}

BOOL IsWindow(HWND hWnd) {
  Guard g(Lock());
  return Find(hWnd) ? TRUE : FALSE;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hWnd, msg, wParam, lParam) : DefWindowProc(hWnd, msg, wParam, lParam);
}

// ---- tree ------------------------------------------------------------------------

HWND GetParent(HWND hWnd) {
  Guard g(Lock());
  Wnd* w = Checked(hWnd);
  if (!w) return nullptr;
  // A top-level window reports its owner, so the result is null only for an unowned top-level
  // window or a bad handle.
  return w->parent ? w->parent : w->owner;
}

HWND SetParent(HWND child, HWND newParent) {
  Guard g(Lock());
  Wnd* w = Checked(child);
  Wnd* p = Find(newParent);
  // Only children can change parent. A top-level window or an unknown handle returns null, and
  // nothing changes.
  if (!w || !p || !w->parent) return nullptr;
  // The area in the old parent is invalidated before the move, and the area in the new parent
  // after it.
  InvalidateCovered(w);
  HWND old = w->parent;
  if (Wnd* op = Find(old)) std::erase(op->children, child);
  w->parent = newParent;
  p->children.insert(p->children.begin(), child);
  InvalidateCovered(w);
  return old;
}

HWND GetWindow(HWND hWnd, UINT cmd) {
  Guard g(Lock());
  Wnd* w = Checked(hWnd);
  if (!w) return nullptr;
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (cmd == GW_OWNER) return w->owner;
  // Siblings are the parent's children for a child, or the top-level list otherwise. NEXT moves
  // toward the bottom of the z-order and PREV toward the top; each returns null at the end.
  const std::vector<HWND>* list = &g_topLevels;
  if (w->parent) {
    Wnd* p = Find(w->parent);
    if (!p) return nullptr;
    list = &p->children;
  }
  auto it = std::find(list->begin(), list->end(), hWnd);
  switch (cmd) {
    case GW_HWNDFIRST: return list->front();
    case GW_HWNDLAST: return list->back();
    case GW_HWNDNEXT: return (it != list->end() && it + 1 != list->end()) ? *(it + 1) : nullptr;
    case GW_HWNDPREV: return (it != list->begin() && it != list->end()) ? *(it - 1) : nullptr;
    default: return nullptr;
  }
}

HWND GetTopWindow(HWND hWnd) {
  // A null handle asks for the frontmost top-level window.
  if (!hWnd) {
    Guard g(Lock());
    return g_topLevels.empty() ? nullptr : g_topLevels.front();
  }
  return GetWindow(hWnd, GW_CHILD);
}

// The desktop is not a window of the layer; its handle only names the screen.
HWND GetDesktopWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10)); }

BOOL IsChild(HWND parent, HWND hWnd) {
  Guard g(Lock());
  // Walks the whole ancestor chain, so any descendant counts; a window is not its own child.
  for (Wnd* w = Find(hWnd); w && w->parent; w = Find(w->parent))
    if (w->parent == parent) return TRUE;
  return FALSE;
}

HWND GetDlgItem(HWND dialog, int id) {
  Guard g(Lock());
  Wnd* w = Checked(dialog);
  if (!w) return nullptr;
  // Searches only direct children, front of the z-order first, so the first match wins on a
  // duplicate id.
  for (HWND k : w->children)
    if (Wnd* kw = Find(k); kw && kw->id == id) return k;
  return nullptr;
}

int GetDlgCtrlID(HWND hWnd) {
  Guard g(Lock());
  Wnd* w = Checked(hWnd);
  // Top-level windows report 0, whatever their id field holds.
  return w && w->parent ? static_cast<int>(w->id) : 0;
}

HWND GetAncestorTopLevel(HWND hWnd) {
  Guard g(Lock());
  Wnd* t = TopOf(Find(hWnd));
  return t ? t->hwnd : nullptr;
}

DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* processId) {
  Guard g(Lock());
  Wnd* w = Checked(hWnd);
  // Every live window reports process 1; a bad handle gives 0 for both values.
  if (processId) *processId = w ? 1 : 0;
  return w ? w->thread : 0;
}
