// Registration of the control classes, notifications, fonts, the drawing helpers
// of the controls' look and the clipboard.
#include <algorithm>
#include <mutex>

#include "platform/backend/video.h"
#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/user/controls/ctl_internal.h"

namespace miniwin::user::ctl {

void RegisterControl(const char16_t* name, WNDPROC proc, UINT classStyle, HCURSOR cursor) {
  WNDCLASS wc;
  wc.style = classStyle | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = kStateExtra;
  wc.hCursor = cursor ? cursor : LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  RegisterClass(&wc);
}

void NotifyCommand(HWND control, UINT code) {
  HWND parent = GetParent(control);
  if (!parent) return;
  SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), static_cast<WORD>(code)),
              reinterpret_cast<LPARAM>(control));
}

LRESULT NotifyParent(HWND control, NMHDR* hdr, UINT code) {
  hdr->hwndFrom = control;
  hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
  hdr->code = code;
  HWND parent = GetParent(control);
  if (!parent) return 0;
  return SendMessage(parent, WM_NOTIFY, static_cast<WPARAM>(hdr->idFrom), reinterpret_cast<LPARAM>(hdr));
}

HFONT FontOr(HFONT given) { return given ? given : reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

FontMetrics MetricsOf(HFONT font) {
  FontMetrics m;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return m;
  HFONT old = SelectObject(dc, FontOr(font));
  TEXTMETRICW tm{};
  if (GetTextMetricsW(dc, &tm)) {
    m.height = tm.tmHeight;
    m.ascent = tm.tmAscent;
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  return m;
}

int TextWidth(HDC dc, const std::u16string& text, size_t count) {
  if (count == 0) return 0;
  SIZE sz{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(std::min(count, text.size())), &sz);
  return sz.cx;
}

void Fill(HDC dc, const RECT& r, COLORREF color) {
  HBRUSH b = CreateSolidBrush(color);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void Frame(HDC dc, const RECT& r, COLORREF color) {
  HBRUSH b = CreateSolidBrush(color);
  FrameRect(dc, &r, b);
  DeleteObject(b);
}

void DrawArrow(HDC dc, int cx, int cy, int size, Arrow dir, COLORREF color) {
  // Rows of a triangle `size` logical pixels tall (or wide) and 2 * size - 1 wide,
  // walked in device pixels: each row one device pixel shorter at either end than
  // the one before, so on a high-DPI surface the edges are crisp 45-degree steps of
  // one device pixel (at 1x, rows of one pixel each, the tip one pixel wide).
  if (size <= 0) return;
  const int k = std::max(1, gdi::GetDCScale(dc));
  const int base = (2 * size - 1) * k;
  const int along0 = (cx - (size - 1)) * k;  // the base's first device column (or row)
  const int across0 = (cy - (size - 1)) * k;
  for (int j = 0; base - 2 * j > 0; ++j) {
    const int a = j, b = base - j;  // the row's extent along the base
    RECT r{};
    switch (dir) {
      case Arrow::Down: {
        const int y = (cy - size / 2) * k + j;
        r = RECT{along0 + a, y, along0 + b, y + 1};
        break;
      }
      case Arrow::Up: {
        const int y = (cy + size / 2 + 1) * k - 1 - j;
        r = RECT{along0 + a, y, along0 + b, y + 1};
        break;
      }
      case Arrow::Right: {
        const int x = (cx - size / 2) * k + j;
        r = RECT{x, across0 + a, x + 1, across0 + b};
        break;
      }
      case Arrow::Left: {
        const int x = (cx + size / 2 + 1) * k - 1 - j;
        r = RECT{x, across0 + a, x + 1, across0 + b};
        break;
      }
    }
    gdi::FillDevicePixels(dc, r, color);
  }
}

void DrawFocus(HDC dc, const RECT& r) { DrawFocusRect(dc, &r); }

bool IsFocused(HWND h) { return GetFocus() == h; }

}  // namespace miniwin::user::ctl

namespace miniwin::user {

namespace {
std::mutex g_clipLock;
std::u16string g_clipboard;
bool g_clipboardSet = false;
}  // namespace

// The desktop's clipboard when the backend has one (shared with every other
// program), else one kept in the process.
bool GetClipboardText(std::u16string* text) {
  std::lock_guard g(g_clipLock);
  if (auto* be = backend::Video(); be && be->HasDesktopClipboard()) {
    std::string utf8;
    if (!be->GetClipboardText(&utf8)) return false;
    *text = ToUtf16(utf8);
    return true;
  }
  if (!g_clipboardSet) return false;
  *text = g_clipboard;
  return true;
}

void SetClipboardText(const std::u16string& text) {
  std::lock_guard g(g_clipLock);
  if (auto* be = backend::Video(); be && be->HasDesktopClipboard() && be->SetClipboardText(ToUtf8(text))) return;
  g_clipboard = text;
  g_clipboardSet = true;
}

void RegisterControlClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    ctl::RegisterStatic();
    ctl::RegisterButton();
    ctl::RegisterCombo();
    ctl::RegisterEdit();
    ctl::RegisterUpDown();
    ctl::RegisterTrackbar();
    ctl::RegisterToolTip();
  });
}

}  // namespace miniwin::user

void InitCommonControls() { miniwin::user::RegisterControlClasses(); }
