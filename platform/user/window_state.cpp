// A window's state: its long values (style, procedure, user data, extra bytes),
// text, visibility, enabled state and whether it is maximised.
#include "platform/user/user_internal.h"

using namespace miniwin::user::detail;

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
}  // namespace

// ---- state -----------------------------------------------------------------------

LONG_PTR GetWindowLongPtr(HWND hWnd, int index) {
  // Recursive lock over the window table; Checked yields null for a handle that is not a live
  // window, and the call then returns 0.
  Guard g(Lock());
  Wnd* w = Checked(hWnd);
  if (!w) return 0;
  switch (index) {
    // The style goes through LONG first so its top bit sign-extends: WS_POPUP (0x80000000) comes
    // back as a negative LONG_PTR, the same value GetWindowLong returns.
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_ID: return w->id;
    case GWLP_USERDATA: return w->userData;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    default:
      // A non-negative index addresses the extra bytes in 8-byte slots chosen by index / 8, so
      // offsets 0 to 7 all read slot 0; DWLP_USER (16) reads slot 2. Any other index, or a slot
      // past the end of extra, sets ERROR_INVALID_PARAMETER and returns 0.
      if (index >= 0 && static_cast<size_t>(index / 8) < w->extra.size()) return w->extra[index / 8];
      SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      return 0;
  }
}

// Changing WS_EX_TOPMOST here only records the bit, as the OS does: the z-order
// band changes through SetWindowPos. The taskbar presence follows the application
// window and tool window bits at once.
LONG_PTR SetWindowLongPtr(HWND hWnd, int index, LONG_PTR value) {
  // These are filled under the lock and used after it is released, so WM_STYLECHANGED reaches the
  // window procedure with the lock not held.
  HWND notify = nullptr;
  LONG_PTR old = 0;
  UINT which = 0;
  {
    Guard g(Lock());
    Wnd* w = Checked(hWnd);
    if (!w) return 0;
    switch (index) {
      case GWL_STYLE:
        old = static_cast<LONG>(w->style);
        // The caller's WS_VISIBLE bit is ignored and the current one kept, so setting the style
        // never shows or hides the window.
        w->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
        notify = hWnd;
        which = static_cast<UINT>(GWL_STYLE);
        break;
      case GWL_EXSTYLE: {
        old = static_cast<LONG>(w->exStyle);
        DWORD keepTop = w->exStyle & WS_EX_TOPMOST;
        w->exStyle = (static_cast<DWORD>(value) & ~WS_EX_TOPMOST) | keepTop;
        // Only a top-level window that has an OS window updates its taskbar presence, worked out
        // by OsFlags from the extended style just stored.
        if (!w->parent && w->os && Backend()) Backend()->SetTaskbar(w->os, OsFlags(*w).taskbar);
        notify = hWnd;
        which = static_cast<UINT>(GWL_EXSTYLE);
        break;
      }
      // The ID, user data, procedure and extra slots change silently; only the two style indices
      // send WM_STYLECHANGED.
      case GWLP_ID: old = w->id; w->id = value; break;
      case GWLP_USERDATA: old = w->userData; w->userData = value; break;
      case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
      default:
        if (index >= 0 && static_cast<size_t>(index / 8) < w->extra.size()) {
          old = w->extra[index / 8];
          w->extra[index / 8] = value;
        } else {
          // On a bad index old stays 0, so the call returns 0 and changes nothing.
          SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
    }
  }
  // wParam carries the index that changed (GWL_STYLE or GWL_EXSTYLE) and lParam is 0.
  if (notify) Send(notify, WM_STYLECHANGED, which, 0);
  return old;
}

// Both 32-bit forms keep only the low 32 bits of the pointer-sized value, so a procedure address
// read or written this way can be cut short.
LONG GetWindowLong(HWND hWnd, int index) { return static_cast<LONG>(GetWindowLongPtr(hWnd, index)); }
LONG SetWindowLong(HWND hWnd, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtr(hWnd, index, value));
}

BOOL SetWindowText(HWND hWnd, LPCWSTR text) {
  if (!IsWindow(hWnd)) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    return FALSE;
  }
  // A null text is sent as an empty string; any nonzero WM_SETTEXT result becomes TRUE.
  return Send(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
}

int GetWindowText(HWND hWnd, LPWSTR buffer, int maxCount) {
  // Bad arguments return 0 without sending anything; otherwise maxCount goes in wParam and the
  // handler's result is the count returned.
  if (!buffer || maxCount <= 0 || !IsWindow(hWnd)) return 0;
  return static_cast<int>(Send(hWnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hWnd) {
  if (!IsWindow(hWnd)) return 0;
  return static_cast<int>(Send(hWnd, WM_GETTEXTLENGTH));
}

BOOL IsWindowVisible(HWND hWnd) {
  Guard g(Lock());
  Wnd* w = Find(hWnd);
  // Uses Find, so an unknown handle gives FALSE; the answer comes from IsVisibleChain.
  return w && IsVisibleChain(*w) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd) {
  Guard g(Lock());
  Wnd* w = Find(hWnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hWnd, BOOL enable) {
  bool wasDisabled;
  {
    Guard g(Lock());
    Wnd* w = Checked(hWnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // Returns the previous disabled state. When nothing changes (enabling an enabled window) it
    // returns FALSE at once and sends no WM_ENABLE.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
  }
  if (!enable) {
    // Disabling takes focus away from the window or any descendant holding it and drops its mouse
    // capture, both before WM_ENABLE is sent.
    if (GetFocus() == hWnd || IsChild(hWnd, GetFocus())) SetFocus(nullptr);
    if (GetCapture() == hWnd) ReleaseCapture();
  }
  Send(hWnd, WM_ENABLE, enable ? TRUE : FALSE);
  return wasDisabled;
}

BOOL IsZoomed(HWND hWnd) {
  Guard g(Lock());
  Wnd* w = Find(hWnd);
  // Reads the maximized field, not the WS_MAXIMIZE style bit.
  return w && w->maximized ? TRUE : FALSE;
}

// Reports FALSE for every handle, including invalid ones.
BOOL IsIconic(HWND) { return FALSE; }
