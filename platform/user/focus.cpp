// Activation, the keyboard focus and the mouse capture: which top-level window is
// in front, which window of a thread takes its keys, which takes the mouse. The
// messages that announce each change (WM_ACTIVATE, WM_KILLFOCUS before WM_SETFOCUS,
// WM_CAPTURECHANGED) go out after the state has changed, outside the lock.
#include "platform/user/input_internal.h"

namespace miniwin::user::detail {
namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
}  // namespace

// Makes top the foreground window (null: none), telling the old and the new one.
void Activate(HWND top, bool raise) {
  HWND old;
  {
    Guard g(Lock());
    old = Foreground();
    if (old == top) {
      if (raise && top)
        if (Wnd* w = Find(top); w && Backend()) Backend()->Raise(w->os);
      return;
    }
    Foreground() = top;
  }
  if (old && IsWindow(old)) {
    Send(old, WM_NCACTIVATE, FALSE);
    Send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(top));
  }
  if (top && IsWindow(top)) {
    if (raise) {
      Guard g(Lock());
      if (Wnd* w = Find(top); w && Backend()) Backend()->Raise(w->os);
    }
    Send(top, WM_NCACTIVATE, TRUE);
    Send(top, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
  }
}

}  // namespace miniwin::user::detail

using namespace miniwin::user::detail;

HWND GetForegroundWindow() {
  Guard g(Lock());
  return Foreground();
}

BOOL SetForegroundWindow(HWND hWnd) {
  HWND top = GetAncestorTopLevel(hWnd);
  if (!top) return FALSE;
  Activate(top, true);
  return TRUE;
}

HWND GetActiveWindow() {
  Guard g(Lock());
  if (Foreground() && GetWindowThreadProcessId(Foreground(), nullptr) == GetCurrentThreadId()) return Foreground();
  return nullptr;
}

HWND SetActiveWindow(HWND hWnd) {
  HWND old = GetActiveWindow();
  SetForegroundWindow(hWnd);
  return old;
}

// Focus belongs to the calling thread's windows; WM_KILLFOCUS goes to the window
// losing it before WM_SETFOCUS goes to the one gaining it.
HWND SetFocus(HWND hWnd) {
  DWORD self = GetCurrentThreadId();
  HWND old;
  {
    Guard g(Lock());
    if (hWnd) {
      Wnd* w = Find(hWnd);
      if (!w || w->thread != self || (w->style & WS_DISABLED)) return nullptr;
    }
    ThreadInput& in = Input(self);
    old = in.focus;
    if (old == hWnd) return old;
    in.focus = hWnd;
  }
  if (old && IsWindow(old)) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd));
  {
    // A WM_KILLFOCUS handler that moved the focus elsewhere (data exchange that
    // puts it back in a rejected edit) has the last word.
    Guard g(Lock());
    if (Input(self).focus != hWnd) return old;
  }
  if (hWnd && IsWindow(hWnd)) {
    HWND top = GetAncestorTopLevel(hWnd);
    if (GetForegroundWindow() != top && IsWindowVisible(top)) Activate(top, false);
    Send(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old));
  }
  return old;
}

HWND GetFocus() {
  Guard g(Lock());
  HWND f = Input(GetCurrentThreadId()).focus;
  return Find(f) ? f : nullptr;
}

HWND SetCapture(HWND hWnd) {
  HWND old;
  {
    Guard g(Lock());
    Wnd* w = Find(hWnd);
    if (!w) return nullptr;
    ThreadInput& in = Input(w->thread);
    old = in.capture;
    in.capture = hWnd;
    if (Backend()) Backend()->CapturePointer(TopOf(w)->os, true);
  }
  if (old && old != hWnd && IsWindow(old)) Send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    Guard g(Lock());
    ThreadInput& in = Input(GetCurrentThreadId());
    old = in.capture;
    in.capture = nullptr;
    if (old)
      if (Wnd* w = Find(old); w && Backend()) Backend()->CapturePointer(TopOf(w)->os, false);
  }
  if (old && IsWindow(old)) Send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  Guard g(Lock());
  HWND c = Input(GetCurrentThreadId()).capture;
  return Find(c) ? c : nullptr;
}
