// Message boxes: a captioned pop-up with the text and its buttons, run modally with
// its owner disabled. The box draws its own buttons, so it needs no control class.
#include <algorithm>
#include <vector>

#include "platform/user/user_internal.h"

using namespace miniwin::user;

namespace {

constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kMargin = 12;
// The narrowest box, and the widest line of text before the text wraps.
constexpr int kMinWidth = 220;
constexpr int kMaxTextWidth = 480;
constexpr UINT kTextFormat = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;

// State of one box, kept on the stack of MessageBox and reached from the window through
// GWLP_USERDATA; pressed is the index of the button held down (-1 for none) and focused the index
// drawn with the highlight border.
struct Box {
  std::u16string text;
  std::vector<std::pair<int, std::u16string>> buttons;  // command id, label
  int result = 0;
  bool done = false;
  int pressed = -1;
  int focused = 0;
};

Box* BoxOf(HWND h) { return reinterpret_cast<Box*>(GetWindowLongPtr(h, GWLP_USERDATA)); }

// Buttons sit in one row, 8 pixels apart, centred along the bottom margin; for two buttons in a
// 220-wide client area the row is 2*75+8 = 158 wide, so they start at x 31 and 114.
RECT ButtonRect(HWND h, const Box& box, size_t i) {
  RECT cr;
  GetClientRect(h, &cr);
  int n = static_cast<int>(box.buttons.size());
  int total = n * kButtonWidth + (n - 1) * 8;
  int x = (cr.right - total) / 2 + static_cast<int>(i) * (kButtonWidth + 8);
  int y = cr.bottom - kMargin - kButtonHeight;
  return RECT{x, y, x + kButtonWidth, y + kButtonHeight};
}

int ButtonAt(HWND h, const Box& box, POINT p) {
  for (size_t i = 0; i < box.buttons.size(); ++i) {
    RECT r = ButtonRect(h, box, i);
    if (PtInRect(&r, p)) return static_cast<int>(i);
  }
  return -1;
}

// The posted WM_NULL makes the modal GetMessage return, so its loop sees done even when nothing
// else is queued.
void Finish(HWND h, Box& box, int result) {
  box.result = result;
  box.done = true;
  PostMessage(h, WM_NULL, 0, 0);
}

auto SysBrush(int c) { return GetSysColorBrush(c); }

LRESULT CALLBACK BoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Box* box = BoxOf(h);
  if (!box) return DefWindowProc(h, msg, wp, lp);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (dc) {
        RECT cr;
        GetClientRect(h, &cr);
        RECT textRect{kMargin, kMargin, cr.right - kMargin, cr.bottom - 2 * kMargin - kButtonHeight};
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        // The lines as wrapped at the box's width, centred in the space above the
        // buttons.
        RECT measured = textRect;
        // DT_CALCRECT only measures: the wrapped height it gives sets how far the text drops to be
        // centred vertically.
        DrawText(dc, box->text.c_str(), -1, &measured, kTextFormat | DT_CALCRECT);
        const int spare = (textRect.bottom - textRect.top) - (measured.bottom - measured.top);
        if (spare > 0) textRect.top += spare / 2;
        DrawText(dc, box->text.c_str(), -1, &textRect, kTextFormat);
        for (size_t i = 0; i < box->buttons.size(); ++i) {
          RECT r = ButtonRect(h, *box, i);
          // The one-pixel border marks the focused button; the face inside it is lighter while
          // that button is held.
          FillRect(dc, &r, SysBrush(static_cast<int>(i) == box->focused ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW));
          RECT face = r;
          InflateRect(&face, -1, -1);
          FillRect(dc, &face, SysBrush(static_cast<int>(i) == box->pressed ? COLOR_3DLIGHT : COLOR_BTNFACE));
          SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
          DrawText(dc, box->buttons[i].second.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
        SelectObject(dc, oldFont);
      }
      EndPaint(h, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      box->pressed = ButtonAt(h, *box, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      // Capture keeps the release with this window even if the pointer leaves the box before it.
      if (box->pressed >= 0) SetCapture(h);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case WM_LBUTTONUP: {
      int at = ButtonAt(h, *box, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      int was = box->pressed;
      box->pressed = -1;
      if (GetCapture() == h) ReleaseCapture();
      InvalidateRect(h, nullptr, TRUE);
      // A click counts only when released over the same button it was pressed on; dragging off
      // cancels it.
      if (was >= 0 && at == was) Finish(h, *box, box->buttons[static_cast<size_t>(at)].first);
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_RETURN || wp == VK_SPACE) {
        Finish(h, *box, box->buttons[static_cast<size_t>(box->focused)].first);
      } else if (wp == VK_ESCAPE) {
        auto it = std::find_if(box->buttons.begin(), box->buttons.end(),
                               [](auto& b) { return b.first == IDCANCEL; });
        // Escape picks Cancel when there is one, or the only button of a one-button box; with Yes
        // and No it does nothing.
        if (it != box->buttons.end() || box->buttons.size() == 1)
          Finish(h, *box, it != box->buttons.end() ? IDCANCEL : box->buttons[0].first);
      } else if (wp == VK_TAB || wp == VK_LEFT || wp == VK_RIGHT) {
        int n = static_cast<int>(box->buttons.size());
        // Left steps back by adding n-1: with two buttons and focus on 0, (0+1)%2 gives 1.
        box->focused = (box->focused + (wp == VK_LEFT ? n - 1 : 1)) % n;
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    // Closing from the caption follows the Escape rule and never destroys the window itself;
    // MessageBox does that after its loop.
    case WM_CLOSE: {
      bool single = box->buttons.size() == 1;
      bool cancel = std::any_of(box->buttons.begin(), box->buttons.end(), [](auto& b) { return b.first == IDCANCEL; });
      if (single || cancel) Finish(h, *box, cancel ? IDCANCEL : box->buttons[0].first);
      return 0;
    }
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

void RegisterBoxClass() {
  // The static initialiser runs the registration once per process, however many boxes are shown.
  static bool done = [] {
    WNDCLASS wc;
    wc.lpfnWndProc = BoxProc;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = u"MiniMessageBox";
    return RegisterClass(&wc) != 0;
  }();
  (void)done;
}

}  // namespace

// Gives the text only for windows of the box's own class, and an empty string for any other
// window.
std::u16string miniwin::user::MessageBoxText(HWND box) {
  WCHAR cls[32] = {};
  GetClassName(box, cls, 32);
  if (std::u16string(cls) != u"MiniMessageBox") return {};
  Box* b = BoxOf(box);
  return b ? b->text : std::u16string();
}

int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  RegisterBoxClass();
  Box box;
  box.text = text ? text : u"";
  // The low four bits choose the buttons; any type other than OK/Cancel or Yes/No gets a single
  // OK.
  switch (type & 0xF) {
    case MB_OKCANCEL: box.buttons = {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}}; break;
    case MB_YESNO: box.buttons = {{IDYES, u"Yes"}, {IDNO, u"No"}}; break;
    default: box.buttons = {{IDOK, u"OK"}}; break;
  }
  // Sized to its text as the box's font sets it: one line as wide as the text, or
  // lines wrapped at a readable width, never narrower than its buttons; a word
  // longer than a line (a path) widens the box up to the screen's width.
  RECT measured{0, 0, kMaxTextWidth, 0};
  if (HDC dc = CreateCompatibleDC(nullptr)) {
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    DrawText(dc, box.text.c_str(), -1, &measured, kTextFormat | DT_CALCRECT);
    SelectObject(dc, oldFont);
    DeleteDC(dc);
  }
  // Matches the row width used by ButtonRect: n buttons with 8-pixel gaps between them.
  const int buttons = static_cast<int>(box.buttons.size()) * (kButtonWidth + 8) - 8;
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  // Text 300 wide with two buttons gives max(220, 300+24+8, 158+24) = 332.
  int width = std::max({kMinWidth, static_cast<int>(measured.right - measured.left) + 2 * kMargin + 8, buttons + 2 * kMargin});
  // A screen no wider than the minimum leaves the width unclamped.
  if (screenWidth > kMinWidth) width = std::min(width, screenWidth);
  const int textHeight = std::max(32, static_cast<int>(measured.bottom - measured.top));
  int height = GetSystemMetrics(SM_CYCAPTION) + 2 + kMargin + textHeight + kMargin + kButtonHeight + kMargin;
  HWND top = owner ? GetAncestorTopLevel(owner) : nullptr;
  RECT area{};
  if (top) GetWindowRect(top, &area);
  // With no owner, or an owner whose rectangle is empty, the box centres on the screen.
  if (IsRectEmpty(&area)) area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  int x = area.left + (area.right - area.left - width) / 2;
  int y = area.top + (area.bottom - area.top - height) / 2;
  // Only an owner that was enabled is disabled and later re-enabled, so an owner already disabled
  // by an outer modal loop stays so.
  bool ownerEnabled = top && IsWindowEnabled(top);
  HWND h = CreateWindowEx(WS_EX_TOPMOST, u"MiniMessageBox", caption ? caption : u"Error",
                          WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, width, height, top, nullptr, nullptr, nullptr);
  if (!h) return 0;
  // The pointer is to the local box; every handler sees it until it is cleared before destruction.
  SetWindowLongPtr(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&box));
  if (ownerEnabled) EnableWindow(top, FALSE);
  ShowWindow(h, SW_SHOW);
  SetFocus(h);
  MSG msg;
  bool quit = false;
  int quitCode = 0;
  while (!box.done && IsWindow(h)) {
    BOOL r = GetMessage(&msg, nullptr, 0, 0);
    // A quit message ends the box early; its code is kept so the quit can be posted again for the
    // caller's own loop.
    if (r <= 0) {
      quit = true;
      quitCode = static_cast<int>(msg.wParam);
      break;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  if (ownerEnabled) EnableWindow(top, TRUE);
  if (IsWindow(h)) {
    // Clearing the pointer first makes messages sent during destruction go to DefWindowProc
    // instead of touching the box.
    SetWindowLongPtr(h, GWLP_USERDATA, 0);
    DestroyWindow(h);
  }
  if (top && IsWindow(top)) SetForegroundWindow(top);
  if (quit) PostQuitMessage(quitCode);
  // A box ended by quitting or by its window being destroyed reports IDCANCEL.
  return box.done ? box.result : IDCANCEL;
}
