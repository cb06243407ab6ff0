// State shared by the parts of the window layer. One recursive lock guards the
// window table; it is never held while a window procedure runs.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/backend/video.h"
#include "platform/gdi/gdi.h"
#include "platform/user/paintdc.h"
#include "platform/user/winuser.h"

namespace miniwin::user::detail {

struct WndClass {
  std::u16string name;
  ATOM atom = 0;
  WNDCLASS wc;
};

struct Wnd {
  HWND hwnd = nullptr;
  DWORD thread = 0;
  std::shared_ptr<WndClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  std::vector<LONG_PTR> extra;
  HWND parent = nullptr;  // children only
  HWND owner = nullptr;   // top-level windows only
  std::vector<HWND> children;  // front is the top of the z-order
  RECT rect{};  // window rectangle: in the parent's client coordinates, or on screen
  std::u16string text;
  bool destroying = false;
  HICON iconBig = nullptr;
  HICON iconSmall = nullptr;
  // Painting: the pending update in client coordinates, whether the background
  // must be erased, and whether the frame must be painted.
  RECT update{};
  bool erase = false;
  bool ncPaint = false;
  // Top-level windows.
  backend::OsWindowId os = 0;
  std::shared_ptr<gdi::Surface> backbuffer;
  int bbWidth = 0;
  int bbHeight = 0;
  bool frameDirty = false;
  bool maximized = false;
  RECT restored{};
};

std::recursive_mutex& Lock();
// Under the lock.
Wnd* Find(HWND hwnd);
std::vector<HWND>& TopLevels();  // front is the top of the z-order
Wnd* TopOf(Wnd* w);
Wnd* FindByOs(backend::OsWindowId os);

// Insets of the frame (border, caption) around the client area.
RECT FrameInsets(const Wnd& w);
RECT ClientRectOf(const Wnd& w);  // in client coordinates: (0, 0, cx, cy)
// Offsets of a window's window and client origins in its top-level backbuffer.
POINT WindowOriginInTop(const Wnd& w);
POINT ClientOriginInTop(const Wnd& w);
// The part of the backbuffer where w is visible (clipped by its ancestors' client areas).
RECT VisibleWindowInTop(const Wnd& w, bool clientOnly);
bool IsVisibleChain(const Wnd& w);
POINT ClientOriginOnScreen(const Wnd& w);

RECT Intersect(const RECT& a, const RECT& b);
RECT Union(const RECT& a, const RECT& b);
bool Empty(const RECT& r);
RECT Offset(const RECT& r, int dx, int dy);

// Painting.
void InvalidateInTop(Wnd* top, const RECT& area, bool erase, bool frame);
void ResizeBackbuffer(Wnd& top);
bool SynthesizePaint(MSG* msg, HWND filter);
void PresentDirtyFrames(DWORD thread);
void PaintPending(Wnd* top);

// Input, activation.
void EnsurePump();
void RouteEvent(const backend::VideoEvent& ev);
void StartMove(HWND top, POINT screen);
bool IsMoving(HWND top);
void ForgetWindow(HWND hwnd);
void Activate(HWND top, bool raise);
void NoteDefaultScreenSave();
// Makes the next turn of the message loop offer SC_SCREENSAVE again at once, not
// only after the usual interval: a window that was maximised or restored may now
// answer differently (the tuner holds the saver off only in its large view).
void OfferScreenSaverSoon();

// Window helpers shared by the tree and geometry halves (window.cpp,
// window_geometry.cpp). Checked sets ERROR_INVALID_WINDOW_HANDLE for a handle that
// names no window; RunProc calls the window's procedure unlocked.
Wnd* Checked(HWND h);
LRESULT RunProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
backend::WindowFlags OsFlags(const Wnd& w);
// Invalidates the area a child covers in its parent, after it moved, resized,
// appeared or went away.
void InvalidateCovered(Wnd* w);
// Tells the window it moved or was sized (WM_WINDOWPOSCHANGED).
void SendSizeMove(HWND hwnd, bool moved, bool sized);

// The registered class a name or atom names, or null (window_class.cpp).
std::shared_ptr<WndClass> FindClass(LPCWSTR name);

backend::VideoBackend* Backend();
// The calling thread's hook for its next created window (see SetCreateHook).
std::function<void(HWND)>& CreateHook();

// Procedure call helpers.
inline LRESULT Send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return ::SendMessage(h, m, w, l); }

}  // namespace miniwin::user::detail
