// Tooltips: the tooltip window is itself the pop-up that shows the tip. It learns
// where the pointer is from the mouse messages relayed to it (TTM_RELAYEVENT; the
// dialog manager relays a dialog's messages to the tooltip attached to it). When the
// pointer has rested on a tool for the initial delay, the tip asks the tool's owner
// for its text (TTN_NEEDTEXT) unless it was given one, and shows it near the
// pointer, without taking the activation. It hides when the pointer leaves the tool,
// when a button is pressed, and after the automatic pop delay.
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/user/controls/ctl_internal.h"

namespace miniwin::user::ctl {
namespace {

// Timer ids. kInitialTimer waits out the initial delay. kPopTimer hides the tip after popMs.
// kLeaveTimer checks every kLeavePollMs whether the pointer is still over the tool, because the
// tip learns of the pointer only from messages relayed to it.
constexpr UINT_PTR kInitialTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
constexpr UINT_PTR kLeaveTimer = 3;
constexpr UINT kLeavePollMs = 100;
// Padding around the text inside the border. Show adds twice each pad plus 2 for the frame, so
// text measuring 60 by 13 gives a 72 by 19 window.
constexpr int kPadX = 5;
constexpr int kPadY = 2;

// One registered tool. With TTF_IDISHWND, id holds the tool's window handle; otherwise the tool is
// rect, in the owner's client coordinates. TextOf picks the text from callback first, then
// stringId, then text.
struct Tool {
  UINT flags = 0;
  HWND owner = nullptr;
  UINT_PTR id = 0;
  RECT rect{};
  HINSTANCE hinst = nullptr;
  bool callback = false;
  UINT stringId = 0;
  std::u16string text;
  LPARAM lParam = 0;
};

// Per-tooltip state. current is an index into tools or -1. suppressed stops the tip from showing
// again until the pointer reaches another tool. text is what WM_PAINT draws and ToolTipText
// returns while shown.
struct TipState {
  std::vector<Tool> tools;
  bool active = true;
  int current = -1;
  bool shown = false;
  bool suppressed = false;
  std::u16string text;
  HFONT font = nullptr;
  UINT initialMs = 500;
  UINT popMs = 5000;
  HWND autoChildrenOf = nullptr;  // every direct child of this window is a tool
};

// Guards g_loader and the DialogTips map only, not any TipState.
std::mutex g_lock;
// Resolves string-resource ids to text. It is copied out under g_lock before it is called, so the
// loader itself runs with the lock released.
std::function<bool(HINSTANCE, UINT, std::u16string*)> g_loader;
// Dialog to tooltip map read by RelayToDialogToolTip; a tooltip's WM_DESTROY removes the entries
// that point to it.
std::map<HWND, HWND>& DialogTips() {
  static std::map<HWND, HWND> m;
  return m;
}

// The window a tool's area belongs to: the tool window itself for TTF_IDISHWND tools, otherwise
// the owner holding the rectangle.
HWND ToolWindow(const Tool& t) { return (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.owner; }

// The tool a mouse message is for: a window tool whose window is the message's
// window or one of its ancestors, or a rectangle tool of the message's window.
int ToolFor(const TipState* st, const MSG* msg) {
  // Walks up from the message's window so that a pointer over a descendant of a window tool still
  // finds that tool; at each level the first matching tool in the vector wins.
  for (HWND h = msg->hwnd; h; h = GetParent(h)) {
    for (size_t i = 0; i < st->tools.size(); ++i) {
      const Tool& t = st->tools[i];
      if (t.flags & TTF_IDISHWND) {
        if (reinterpret_cast<HWND>(t.id) == h) return static_cast<int>(i);
      } else if (t.owner == h && h == msg->hwnd) {
        // The message's lParam is in msg->hwnd's client coordinates, which is why rectangle tools
        // are tested only at the first level of the walk.
        POINT p{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
        if (PtInRect(&t.rect, p)) return static_cast<int>(i);
      }
    }
  }
  return -1;
}

// Reads the live cursor position rather than the last relayed message, so the timers can tell
// whether the pointer is really still on the tool.
bool PointerOver(const Tool& t) {
  POINT p;
  if (!GetCursorPos(&p)) return false;
  HWND tw = ToolWindow(t);
  HWND under = WindowFromPoint(p);
  if (!under) return false;
  // Descendants count as over the tool, matching the ancestor walk in ToolFor.
  if (t.flags & TTF_IDISHWND) return under == tw || IsChild(tw, under);
  if (under != tw) return false;
  ScreenToClient(tw, &p);
  return PtInRect(&t.rect, p) != FALSE;
}

// The timers are killed even when nothing is shown, so a pending pop or leave tick cannot act on a
// hidden tip.
void Hide(HWND h, TipState* st) {
  KillTimer(h, kPopTimer);
  KillTimer(h, kLeaveTimer);
  if (!st->shown) return;
  st->shown = false;
  // Cleared so that ToolTipText returns nothing once the tip is hidden.
  st->text.clear();
  ShowWindow(h, SW_HIDE);
}

std::u16string TextOf(HWND h, Tool& t) {
  if (!t.callback) {
    if (t.stringId) {
      std::u16string s;
      std::function<bool(HINSTANCE, UINT, std::u16string*)> loader;
      {
        std::lock_guard g(g_lock);
        loader = g_loader;
      }
      // With no loader, or when it fails, the result is empty, and Show then declines to show the
      // tip.
      if (loader && loader(t.hinst, t.stringId, &s)) return s;
      return {};
    }
    return t.text;
  }
  // Callback tools ask the owner through WM_NOTIFY. The owner may fill szText, point lpszText at a
  // string, or put a resource number into lpszText.
  NMTTDISPINFO info;
  info.hdr.hwndFrom = h;
  info.hdr.idFrom = t.id;
  info.hdr.code = TTN_NEEDTEXT;
  info.uFlags = t.flags;
  info.lParam = t.lParam;
  info.hinst = t.hinst;
  SendMessage(t.owner, WM_NOTIFY, static_cast<WPARAM>(t.id), reinterpret_cast<LPARAM>(&info));
  if (!info.lpszText || info.lpszText == LPSTR_TEXTCALLBACK) return std::u16string(info.szText);
  // A resource number is resolved through a copy of the tool with callback turned off, so the
  // recursive call takes the stringId path and ends there.
  if (IS_INTRESOURCE(info.lpszText)) {
    Tool byNumber = t;
    byNumber.callback = false;
    byNumber.hinst = info.hinst;
    byNumber.stringId = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(info.lpszText));
    return byNumber.stringId ? TextOf(h, byNumber) : std::u16string();
  }
  return std::u16string(info.lpszText);
}

// An empty text shows nothing and starts no timers.
void Show(HWND h, TipState* st) {
  if (st->current < 0 || st->current >= static_cast<int>(st->tools.size())) return;
  Tool& t = st->tools[static_cast<size_t>(st->current)];
  std::u16string text = TextOf(h, t);
  // The window is checked again because the owner's TTN_NEEDTEXT handler ran in between.
  if (!IsWindow(h) || text.empty()) return;
  st->text = text;
  // The text is measured on a memory DC with the same font WM_PAINT will use.
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT old = SelectObject(dc, FontOr(st->font));
  SIZE sz{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &sz);
  SelectObject(dc, old);
  DeleteDC(dc);
  int cx = sz.cx + 2 * kPadX + 2, cy = sz.cy + 2 * kPadY + 2;
  POINT p{};
  GetCursorPos(&p);
  // Fallback area, kept if the work-area query does not fill it in.
  RECT screen{0, 0, 1024, 768};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &screen, 0);
  // Below the pointer's arrow, kept on the screen (above the pointer near the bottom).
  int x = std::clamp(static_cast<int>(p.x), static_cast<int>(screen.left), static_cast<int>(screen.right) - cx);
  int y = p.y + 20;
  // When the tip would run past the bottom it goes above the pointer. With a work-area bottom of
  // 740, pointer y 730 and cy 19, y becomes 750 and 769 > 740, so y = 730 - 19 - 4 = 707.
  if (y + cy > screen.bottom) y = p.y - cy - 4;
  // Topmost so it lies above the dialog, without activation so the focus stays where it was.
  SetWindowPos(h, HWND_TOPMOST, x, y, cx, cy, SWP_NOACTIVATE);
  st->shown = true;
  ShowWindow(h, SW_SHOWNOACTIVATE);
  InvalidateRect(h, nullptr, TRUE);
  // A popMs of 0 disables the automatic hide.
  if (st->popMs) SetTimer(h, kPopTimer, st->popMs, nullptr);
  SetTimer(h, kLeaveTimer, kLeavePollMs, nullptr);
}

void Relay(HWND h, TipState* st, const MSG* msg) {
  if (!msg || !IsWindow(msg->hwnd)) return;
  switch (msg->message) {
    case WM_MOUSEMOVE: {
      int t = ToolFor(st, msg);
      // With an auto-children window, the message window's ancestor that is a direct child of it
      // becomes a callback tool owned by that window. It is appended once, and ToolFor finds it on
      // later moves.
      if (t < 0 && st->autoChildrenOf) {
        HWND c = msg->hwnd;
        while (c && GetParent(c) != st->autoChildrenOf) c = GetParent(c);
        if (c) {
          Tool tool;
          tool.flags = TTF_IDISHWND;
          tool.owner = st->autoChildrenOf;
          tool.id = reinterpret_cast<UINT_PTR>(c);
          tool.callback = true;
          st->tools.push_back(tool);
          t = static_cast<int>(st->tools.size()) - 1;
        }
      }
      // Moving within the same tool neither restarts the delay nor lifts a suppression.
      if (t == st->current) return;
      Hide(h, st);
      KillTimer(h, kInitialTimer);
      st->current = t;
      st->suppressed = false;
      if (t >= 0 && st->active) SetTimer(h, kInitialTimer, st->initialMs, nullptr);
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      // A click puts the tip away until the pointer goes to another tool.
      KillTimer(h, kInitialTimer);
      Hide(h, st);
      st->suppressed = true;
      return;
    // The pointer on a window frame counts as leaving every tool.
    case WM_NCMOUSEMOVE:
      KillTimer(h, kInitialTimer);
      Hide(h, st);
      st->current = -1;
      return;
    default: return;
  }
}

// When ControlState yields no state, its answer is returned unchanged.
LRESULT CALLBACK TipProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  LRESULT answered = 0;
  TipState* st = ControlState<TipState>(h, m, w, l, answered);
  if (!st) return answered;
  switch (m) {
    case WM_DESTROY: {
      std::lock_guard g(g_lock);
      // Drops dialog mappings to this tip so that RelayToDialogToolTip no longer sends to it.
      std::erase_if(DialogTips(), [h](const auto& e) { return e.second == h; });
      return 0;
    }
    // The tip is transparent to hit testing, so mouse input under it still goes to the tool's
    // window and keeps being relayed.
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_MOUSEACTIVATE: return 3;  // MA_NOACTIVATE
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(w);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st->font);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
      return PaintControl(h, [&](HDC dc) {
        RECT cr;
        GetClientRect(h, &cr);
        Fill(dc, cr, look::kTipFace);
        Frame(dc, cr, look::kTipBorder);
        HFONT old = SelectObject(dc, FontOr(st->font));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, look::kTipText);
        UINT fmt = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
        if (GetWindowLong(h, GWL_STYLE) & TTS_NOPREFIX) fmt |= DT_NOPREFIX;
        DrawTextW(dc, st->text.c_str(), static_cast<int>(st->text.size()), &cr, fmt);
        SelectObject(dc, old);
      });
    case WM_TIMER:
      // Re-checks that the pointer is still over the tool before showing, since it may have left
      // without any further relayed message.
      if (w == kInitialTimer) {
        KillTimer(h, kInitialTimer);
        if (st->active && !st->suppressed && st->current >= 0 &&
            st->current < static_cast<int>(st->tools.size()) &&
            PointerOver(st->tools[static_cast<size_t>(st->current)]))
          Show(h, st);
      } else if (w == kPopTimer) {
        Hide(h, st);
        st->suppressed = true;
      } else if (w == kLeaveTimer) {
        // Clearing current means that returning to the same tool differs from current and restarts
        // the initial delay in Relay.
        if (st->current < 0 || st->current >= static_cast<int>(st->tools.size()) ||
            !PointerOver(st->tools[static_cast<size_t>(st->current)])) {
          Hide(h, st);
          st->current = -1;
        }
      }
      return 0;
    case TTM_ADDTOOL: {
      auto* ti = reinterpret_cast<const TOOLINFO*>(l);
      if (!ti) return FALSE;
      Tool t;
      t.flags = ti->uFlags;
      t.owner = ti->hwnd;
      t.id = ti->uId;
      t.rect = ti->rect;
      t.hinst = ti->hinst;
      t.lParam = ti->lParam;
      // lpszText may be the callback marker, a resource number, or a string, and is stored in that
      // order of checks.
      if (ti->lpszText == LPSTR_TEXTCALLBACK) t.callback = true;
      else if (ti->lpszText && IS_INTRESOURCE(ti->lpszText))
        t.stringId = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(ti->lpszText));
      else if (ti->lpszText) t.text = ti->lpszText;
      // A tool with the same owner and id is replaced rather than duplicated.
      std::erase_if(st->tools, [&](const Tool& o) { return o.owner == t.owner && o.id == t.id; });
      st->tools.push_back(std::move(t));
      // Indices may have shifted, so the current tool is forgotten.
      st->current = -1;
      return TRUE;
    }
    case TTM_DELTOOL: {
      auto* ti = reinterpret_cast<const TOOLINFO*>(l);
      if (!ti) return 0;
      Hide(h, st);
      st->current = -1;
      std::erase_if(st->tools, [&](const Tool& o) { return o.owner == ti->hwnd && o.id == ti->uId; });
      return 0;
    }
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(st->tools.size());
    case TTM_ACTIVATE:
      st->active = w != 0;
      if (!st->active) {
        KillTimer(h, kInitialTimer);
        Hide(h, st);
      }
      return 0;
    case TTM_POP:
      Hide(h, st);
      return 0;
    case TTM_RELAYEVENT:
      Relay(h, st, reinterpret_cast<const MSG*>(l));
      return 0;
    case TTM_SETDELAYTIME: {
      // Only the low word is used; a negative value such as -1 restores 500 ms. TTDT_AUTOMATIC
      // derives the pop delay as ten times the initial one, e.g. 300 gives 3000.
      auto ms = static_cast<UINT>(LOWORD(static_cast<DWORD>(l)));
      if (static_cast<short>(LOWORD(static_cast<DWORD>(l))) < 0) ms = 500;
      if (w == TTDT_INITIAL) st->initialMs = ms;
      else if (w == TTDT_AUTOPOP) st->popMs = ms;
      else if (w == TTDT_AUTOMATIC) {
        st->initialMs = ms;
        st->popMs = ms * 10;
      }
      return 0;
    }
    default: return DefWindowProc(h, m, w, l);
  }
}

}  // namespace

// CS_SAVEBITS is passed for the tip's pop-up window.
void RegisterToolTip() { RegisterControl(TOOLTIPS_CLASS, TipProc, CS_SAVEBITS); }

void RelayToDialogToolTip(HWND dialog, const MSG* msg) {
  if (!msg) return;
  const UINT m = msg->message;
  // Only messages that Relay acts on, or that are ignored in its default case, are forwarded.
  if (!((m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || m == WM_NCMOUSEMOVE || m == WM_NCLBUTTONDOWN ||
        m == WM_NCLBUTTONDBLCLK))
    return;
  HWND tip;
  {
    // The lookup is done under g_lock, but the send happens after release because TipProc takes
    // the same lock in WM_DESTROY.
    std::lock_guard g(g_lock);
    auto it = DialogTips().find(dialog);
    if (it == DialogTips().end()) return;
    tip = it->second;
  }
  if (IsWindow(tip)) SendMessage(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
}

}  // namespace miniwin::user::ctl

namespace miniwin::user {

void SetToolTipStringLoader(std::function<bool(HINSTANCE, UINT, std::u16string*)> loader) {
  std::lock_guard g(ctl::g_lock);
  ctl::g_loader = std::move(loader);
}

// A null tooltip removes the mapping. Otherwise every direct child of the dialog becomes a
// callback tool, owned by the dialog, the first time the pointer rests on it.
void SetDialogToolTip(HWND dialog, HWND tooltip) {
  {
    std::lock_guard g(ctl::g_lock);
    if (tooltip) ctl::DialogTips()[dialog] = tooltip;
    else ctl::DialogTips().erase(dialog);
  }
  if (auto* st = IsWindow(tooltip) ? ctl::StateOf<ctl::TipState>(tooltip) : nullptr) st->autoChildrenOf = dialog;
}

// Returns empty whenever the tip is hidden.
std::u16string ToolTipText(HWND tooltip) {
  auto* st = IsWindow(tooltip) ? ctl::StateOf<ctl::TipState>(tooltip) : nullptr;
  return st && st->shown ? st->text : std::u16string();
}

}  // namespace miniwin::user
