// Default message processing and system information.
#include <algorithm>

#include "platform/user/user_internal.h"

using namespace miniwin::user;
using namespace miniwin::user::detail;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// A plain frame for windows that have one: a border line and a caption band.
void PaintFrame(HWND hWnd, bool active) {
  // The window's data is copied out under the lock so that the drawing below runs without holding
  // it; a handle that no longer names a window paints nothing.
  RECT in, whole;
  DWORD style;
  std::u16string title;
  {
    Guard g(Lock());
    Wnd* w = Find(hWnd);
    if (!w) return;
    in = FrameInsets(*w);
    // Window coordinates: the window DC's origin is the window's top-left corner, so this spans 0
    // to width and 0 to height.
    whole = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    style = w->style;
    title = w->text;
  }
  // A window whose four insets are all zero has no frame to paint.
  if (!in.left && !in.top && !in.right && !in.bottom) return;
  HDC dc = GetWindowDC(hWnd);
  if (!dc) return;
  HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
  // Top, bottom, left and right border strips. The top strip is only in.left thick because in.top
  // also holds the caption band, which is painted separately below.
  RECT edges[] = {{whole.left, whole.top, whole.right, in.left},
                  {whole.left, whole.bottom - in.bottom, whole.right, whole.bottom},
                  {whole.left, whole.top, in.left, whole.bottom},
                  {whole.right - in.right, whole.top, whole.right, whole.bottom}};
  for (const RECT& e : edges) FillRect(dc, &e, frame);
  // WS_CAPTION is two style bits, and only a window with both gets a caption band and a title.
  if ((style & WS_CAPTION) == WS_CAPTION) {
    // The band lies between the top border line, which is in.left thick, and the client area, and
    // is inset by the side borders.
    RECT cap{in.left, in.left, whole.right - in.right, in.top};
    FillRect(dc, &cap, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    // The title starts 6 pixels in from the band's left edge.
    RECT textRect{cap.left + 6, cap.top, cap.right, cap.bottom};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    DrawText(dc, title.c_str(), -1, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  ReleaseDC(hWnd, dc);
}

// Every size of an icon as the backend takes them: straight-alpha pixels with the
// frames pointing into `store`.
std::vector<miniwin::backend::FrameView> IconSizes(HICON icon, std::vector<miniwin::gdi::IconImage>* store) {
  *store = miniwin::gdi::GetIconSizes(icon);
  // Images with zero width or height are skipped. Each frame points into a pixel buffer held by
  // store, so store must outlive the returned vector.
  std::vector<miniwin::backend::FrameView> frames;
  for (const miniwin::gdi::IconImage& im : *store)
    if (im.width > 0 && im.height > 0) frames.push_back({im.argb.data(), im.width, im.height, im.width});
  return frames;
}

// Outside the window rectangle the point is HTNOWHERE, and inside the client rectangle it is
// HTCLIENT; the rest is caption or border.
LRESULT HitTestDefault(HWND hWnd, POINT screen) {
  RECT wr;
  if (!GetWindowRect(hWnd, &wr) || !PtInRect(&wr, screen)) return HTNOWHERE;
  POINT c = screen;
  ScreenToClient(hWnd, &c);
  RECT cr;
  GetClientRect(hWnd, &cr);
  if (PtInRect(&cr, c)) return HTCLIENT;
  Guard g(Lock());
  Wnd* w = Find(hWnd);
  if (!w) return HTNOWHERE;
  RECT in = FrameInsets(*w);
  // In client coordinates the caption band is the in.top - in.left rows just above the client
  // area. With insets left 1 and top 21, c.y from -20 to -1 is HTCAPTION, and -21, the top border
  // line, is HTBORDER.
  if ((w->style & WS_CAPTION) == WS_CAPTION && c.y < 0 && c.y >= -(in.top - in.left)) return HTCAPTION;
  return HTBORDER;
}

}  // namespace

LRESULT DefWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    // Returning TRUE lets creation continue.
    case WM_NCCREATE: return TRUE;
    case WM_NCHITTEST: return HitTestDefault(hWnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    // A press on the caption starts a drag only for a top-level window that is not maximized, and
    // WM_ENTERSIZEMOVE goes out before the move starts. Other hit codes are ignored.
    case WM_NCLBUTTONDOWN:
      if (wParam == HTCAPTION) {
        HWND top = GetAncestorTopLevel(hWnd);
        if (top == hWnd && !IsZoomed(hWnd)) {
          Send(hWnd, WM_ENTERSIZEMOVE);
          StartMove(hWnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        }
      }
      return 0;
    // The frame is drawn active only while this window is the foreground window.
    case WM_NCPAINT: PaintFrame(hWnd, GetForegroundWindow() == hWnd); return 0;
    case WM_NCACTIVATE: PaintFrame(hWnd, wParam != FALSE); return TRUE;
    case WM_ACTIVATE:
      // On activation the window takes the focus, unless the focus is already on it or on one of
      // its descendants, so a focused child keeps it.
      if (LOWORD(wParam) != WA_INACTIVE) {
        HWND f = GetFocus();
        if (f != hWnd && !IsChild(hWnd, f)) SetFocus(hWnd);
      }
      return 0;
    case WM_ERASEBKGND: {
      HBRUSH brush;
      {
        Guard g(Lock());
        Wnd* w = Find(hWnd);
        // This is the class background brush. With none, nothing is filled and 0 reports the
        // background as not erased.
        brush = w ? w->cls->wc.hbrBackground : nullptr;
      }
      if (!brush) return 0;
      RECT cr;
      GetClientRect(hWnd, &cr);
      FillRect(reinterpret_cast<HDC>(wParam), &cr, brush);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hWnd, &ps);
      EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      Guard g(Lock());
      Wnd* w = Find(hWnd);
      if (!w) return FALSE;
      auto* text = reinterpret_cast<LPCWSTR>(lParam);
      // A null text is stored as an empty string. Only a window without a parent has its title
      // passed to the backend.
      w->text = text ? text : u"";
      if (!w->parent && Backend()) Backend()->SetTitle(w->os, w->text);
      return TRUE;
    }
    case WM_GETTEXT: {
      Guard g(Lock());
      Wnd* w = Find(hWnd);
      auto* buf = reinterpret_cast<LPWSTR>(lParam);
      if (!w || !buf || wParam == 0) return 0;
      // wParam is the buffer size in characters, counting the terminator. A 5-character buffer
      // with the text "Caption" receives "Capt", and the call returns 4, the count without the
      // terminator.
      size_t n = std::min<size_t>(wParam - 1, w->text.size());
      std::copy_n(w->text.data(), n, buf);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      Guard g(Lock());
      Wnd* w = Find(hWnd);
      // The length excludes the terminator, and a handle that names no window gives 0.
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are cleared before matching, and unrecognised commands
      // are ignored.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: Send(hWnd, WM_CLOSE); break;
        case SC_SCREENSAVE: NoteDefaultScreenSave(); break;
        case SC_MAXIMIZE: ShowWindow(hWnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hWnd, SW_RESTORE); break;
        default: break;
      }
      return 0;
    case WM_WINDOWPOSCHANGED: {
      auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!pos) return 0;
      RECT cr;
      GetClientRect(hWnd, &cr);
      // WM_MOVE carries the client area's origin: in the parent's client coordinates for a child,
      // and in screen coordinates for a top-level window.
      if (!(pos->flags & SWP_NOMOVE)) {
        POINT o{0, 0};
        ClientToScreen(hWnd, &o);
        HWND parent = nullptr;
        {
          Guard g(Lock());
          if (Wnd* w = Find(hWnd)) parent = w->parent;
        }
        if (parent) ScreenToClient(parent, &o);
        // Each coordinate is cut to 16 bits, so -5 becomes 0xFFFB, which GET_X_LPARAM reads back
        // as -5.
        Send(hWnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(o.x), static_cast<WORD>(o.y)));
      }
      // WM_SIZE carries the client width and height, because the client rectangle's origin is 0,0.
      // It gives SIZE_MAXIMIZED when the window is zoomed.
      if (!(pos->flags & SWP_NOSIZE))
        Send(hWnd, WM_SIZE, IsZoomed(hWnd) ? SIZE_MAXIMIZED : SIZE_RESTORED,
             MAKELPARAM(static_cast<WORD>(cr.right), static_cast<WORD>(cr.bottom)));
      return 0;
    }
    case WM_KEYDOWN:
      // F1 alone asks for help on the window that has the focus.
      if (wParam == VK_F1 && !(GetKeyState(VK_SHIFT) & 0x8000) && !(GetKeyState(VK_CONTROL) & 0x8000) &&
          !(GetKeyState(VK_MENU) & 0x8000)) {
        // GetKeyState's high bit marks a key that is held down, so Shift, Ctrl or Alt with F1
        // sends nothing. The request names this window and its control id, with the cursor
        // position in screen coordinates.
        HELPINFO hi;
        hi.iCtrlId = GetDlgCtrlID(hWnd);
        hi.hItemHandle = hWnd;
        GetCursorPos(&hi.MousePos);
        Send(hWnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
      }
      return 0;
    case WM_HELP: {
      // WM_HELP climbs the parent chain until some window handles it, and a window without a
      // parent ends the climb with 0.
      HWND up = GetParent(hWnd);
      if (up) return Send(up, WM_HELP, wParam, lParam);
      return 0;
    }
    case WM_SETICON: {
      Guard g(Lock());
      Wnd* w = Find(hWnd);
      if (!w) return 0;
      // ICON_BIG selects the big slot and any other wParam selects the small one. The previous
      // icon in that slot is returned.
      HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lParam);
      // The backend is shown the big icon when one is set, or else the small one. Only top-level
      // windows get it, and nothing is sent when the icon has no usable sizes.
      HICON shown = w->iconBig ? w->iconBig : w->iconSmall;
      // store is declared outside the block so that the pixel buffers the frames point at stay
      // alive through SetIcon.
      std::vector<miniwin::gdi::IconImage> store;
      if (!w->parent && Backend() && shown) {
        std::vector<miniwin::backend::FrameView> sizes = IconSizes(shown, &store);
        if (!sizes.empty()) Backend()->SetIcon(w->os, sizes);
      }
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
      Guard g(Lock());
      Wnd* w = Find(hWnd);
      if (!w) return 0;
      return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->iconBig : w->iconSmall);
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORBTN:
    // Dialog, static, button and message-box backgrounds use the button face colour, while edits
    // and list boxes use the window colour.
    case WM_CTLCOLORMSGBOX: return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_QUERYDRAGICON: return 0;
    default: return 0;
  }
}

// ---- system information --------------------------------------------------------------

int GetSystemMetrics(int index) {
  // Only the screen's size needs the display; fixed metrics never open it.
  auto screen = [] { return Backend() ? Backend()->ScreenRect() : RECT{0, 0, 1024, 768}; };
  // Screen sizes come from the backend, or 1024 by 768 when there is none. The other metrics are
  // fixed values, and unknown indices give 0.
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXMAXIMIZED: return screen().right - screen().left;
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN:
    case SM_CYMAXIMIZED: return screen().bottom - screen().top;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 20;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    default: return 0;
  }
}

// Any index not listed gives black.
COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_DESKTOP: return RGB(0, 99, 177);
    case COLOR_ACTIVECAPTION: return RGB(153, 180, 209);
    case COLOR_INACTIVECAPTION: return RGB(191, 205, 219);
    case COLOR_MENU: return RGB(240, 240, 240);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(100, 100, 100);
    case COLOR_MENUTEXT:
    case COLOR_WINDOWTEXT:
    case COLOR_CAPTIONTEXT:
    case COLOR_BTNTEXT:
    case COLOR_INFOTEXT: return RGB(0, 0, 0);
    case COLOR_ACTIVEBORDER: return RGB(180, 180, 180);
    case COLOR_INACTIVEBORDER: return RGB(244, 247, 252);
    case COLOR_APPWORKSPACE: return RGB(171, 171, 171);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_INACTIVECAPTIONTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
    case COLOR_3DLIGHT: return RGB(227, 227, 227);
    case COLOR_INFOBK: return RGB(255, 255, 225);
    default: return RGB(0, 0, 0);
  }
}

// System-colour brushes are the colour index plus one, as window classes name them.
HBRUSH GetSysColorBrush(int index) {
  // Adding one keeps index 0 from producing a null brush; COLOR_WINDOW, for example, becomes the
  // handle value COLOR_WINDOW + 1.
  return reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(index + 1));
}

// No sound is made, and the call always reports success.
BOOL MessageBeep(UINT) { return TRUE; }
