// A small program for the window tests under X: one caption-less window that
// paints a known picture, drags by its background, maximises on a background
// double-click and toggles stay-on-top from a button zone in its top-right corner.
// It reports what it receives on standard output, one event a line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/user/winuser.h"

namespace {

constexpr COLORREF kBody = RGB(0x33, 0x99, 0x66);
constexpr COLORREF kMark = RGB(255, 0, 0);
// Client coordinates of the top-right button zone; PtInRect excludes the right and bottom edges,
// so it covers x 250 to 298 and y 0 to 19.
constexpr RECT kButton{250, 0, 299, 20};
// Set on each background double-click to the state asked for; while true, screensaver requests are
// swallowed.
bool g_maximized = false;

void Say(const char* fmt, int a = 0, int b = 0, int c = 0) {
  std::printf(fmt, a, b, c);
  std::printf("\n");
  std::fflush(stdout);
}

// Hides the window, flips WS_EX_TOPMOST, and flips WS_EX_APPWINDOW the other way: a topmost window
// drops it and a normal one regains it. It then shows the window again and reports the topmost bit
// it ends with.
void ToggleTopmost(HWND h) {
  LONG ex = GetWindowLong(h, GWL_EXSTYLE);
  ShowWindow(h, SW_HIDE);
  if (ex & WS_EX_TOPMOST) {
    SetWindowLong(h, GWL_EXSTYLE, ex | static_cast<LONG>(WS_EX_APPWINDOW));
    SetWindowPos(h, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  } else {
    SetWindowLong(h, GWL_EXSTYLE, ex & ~static_cast<LONG>(WS_EX_APPWINDOW));
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  ShowWindow(h, SW_SHOWNORMAL);
  Say("topmost %d", (GetWindowLong(h, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0);
}

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_NCHITTEST: {
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      ScreenToClient(h, &p);
      // Inside the button zone the click stays a client click and reaches WM_LBUTTONUP; anywhere
      // else it counts as caption, so the background drags and double-clicks arrive as
      // WM_NCLBUTTONDBLCLK.
      return PtInRect(&kButton, p) ? HTCLIENT : HTCAPTION;
    }
    case WM_LBUTTONUP: {
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      if (PtInRect(&kButton, p)) ToggleTopmost(h);
      return 0;
    }
    case WM_NCLBUTTONDBLCLK:
      // The target is taken from the state before the change; the line below reports the state
      // actually reached.
      g_maximized = !IsZoomed(h);
      ShowWindow(h, g_maximized ? SW_MAXIMIZE : SW_RESTORE);
      Say("maximized %d", IsZoomed(h) ? 1 : 0);
      return 0;
    case WM_MOVE: Say("move %d %d", GET_X_LPARAM(l), GET_Y_LPARAM(l)); return 0;
    // w is the sizing type, followed by the new client width and height.
    case WM_SIZE: Say("size %d %d %d", static_cast<int>(w), LOWORD(l), HIWORD(l)); return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are masked off before comparing.
      if ((w & 0xFFF0) == SC_SCREENSAVE && g_maximized) return 0;
      return DefWindowProc(h, m, w, l);
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(h, &r);
      // Fills the whole client with kBody and a 40 x 20 kMark block at (10, 10); returning 1 marks
      // the background as erased.
      HBRUSH body = CreateSolidBrush(kBody), mark = CreateSolidBrush(kMark);
      FillRect(reinterpret_cast<HDC>(w), &r, body);
      RECT m2{10, 10, 50, 30};
      FillRect(reinterpret_cast<HDC>(w), &m2, mark);
      DeleteObject(body);
      DeleteObject(mark);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Validates the update region without drawing, so every paint prints one "painted" line.
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      Say("painted");
      return 0;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProc(h, m, w, l);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  WNDCLASS wc;
  // Without CS_DBLCLKS no double-click messages arrive.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"WindowProbe";
  RegisterClass(&wc);
  HWND h = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_APPWINDOW, u"WindowProbe", u"Window probe",
                          WS_POPUP | WS_VISIBLE | WS_SYSMENU, 100, 100, 299, 154, nullptr, nullptr, nullptr, nullptr);
  if (!h) return 1;
  // A 32 x 32 icon, opaque orange: the taskbar and the window manager show it.
  std::vector<BYTE> bits(40 + 32 * 32 * 4 + 32 * 4, 0);
  // Header size 40, width 32, and height 64 because the height counts pixel rows and mask rows
  // together.
  const std::uint32_t header[] = {40, 32, 64};
  std::memcpy(bits.data(), header, sizeof header);
  bits[12] = 1;
  bits[14] = 32;
  for (int i = 0; i < 32 * 32; ++i) {
    const std::uint32_t px = 0xFFFF8000u;
    std::memcpy(bits.data() + 40 + i * 4, &px, 4);
  }
  HICON icon = CreateIconFromResourceEx(bits.data(), static_cast<DWORD>(bits.size()), TRUE, 0x30000, 32, 32, 0);
  SendMessage(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  UpdateWindow(h);
  Say("ready");
  // On expiry the window is destroyed, WM_DESTROY posts quit, and the loop below ends.
  SetTimer(h, 1, static_cast<UINT>(seconds) * 1000, [](HWND hw, UINT, UINT_PTR, DWORD) { DestroyWindow(hw); });
  MSG msg;
  // GetMessage returns 0 on quit and -1 on error; both end the loop.
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return 0;
}
