// COMBOBOX as a drop-down list (no edit field): a closed box showing the selected
// item and a list that opens in a pop-up of its own below the box (above it when
// there is no room below), as tall as the template asked for, with a scroll bar when
// the items do not fit.
//
// While the list is open the box holds the mouse capture, so every click lands
// here: a click on an item takes it, a click anywhere else closes the list. The keys
// (arrows, Page Up and Down, Home, End, a first letter) move the selection of the
// closed box at once and the highlight of the open list; Return takes the
// highlighted item, Escape drops it, F4 and Alt+Up or Alt+Down open and close.
// CBN_SELCHANGE goes to the parent only when the user changed the selection.
//
// The box and its open list are one control with one state (ctl_combo_internal.h)
// and one mouse capture. This file is the box; the open list and the mouse are
// ctl_combo_list.cpp. The box's procedure hands the mouse,
// the keys and the list's messages to a handler each.
#include <algorithm>
#include <vector>

#include "platform/user/controls/ctl_combo_internal.h"

namespace miniwin::user::ctl::combo {
namespace {

int CompareNoCase(const std::u16string& a, const std::u16string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = Upper(a[i]), y = Upper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool StartsWithNoCase(const std::u16string& s, const std::u16string& prefix) {
  if (prefix.size() > s.size()) return false;
  return CompareNoCase(s.substr(0, prefix.size()), prefix) == 0;
}

void UpdateItemHeight(ComboState* st) { st->itemHeight = MetricsOf(st->font).height + 3; }

}  // namespace

void SelectByUser(HWND h, ComboState* st, int i) {
  if (Count(st) == 0) return;
  i = std::clamp(i, 0, Count(st) - 1);
  if (i == st->sel) return;
  st->sel = i;
  InvalidateRect(h, nullptr, TRUE);
  NotifyCommand(h, CBN_SELCHANGE);
}

namespace {

// The next item after `from` (cycling) whose text starts with c.
int FindByLetter(const ComboState* st, int from, char16_t c) {
  int n = Count(st);
  for (int k = 1; k <= n; ++k) {
    int i = ((from < 0 ? -1 : from) + k) % n;
    const auto& t = st->items[static_cast<size_t>(i)].text;
    if (!t.empty() && Upper(t[0]) == Upper(c)) return i;
  }
  return -1;
}

// A navigation key: in the open list it moves the highlight, in the closed box the
// selection. Returns false for keys that are not navigation.
bool Navigate(HWND h, ComboState* st, UINT vk) {
  const bool open = st->list != nullptr;
  int cur = open ? st->hot : st->sel;
  int page = std::max(1, (open ? st->visible : 8) - 1);
  int next;
  switch (vk) {
    case VK_UP:
    case VK_LEFT: next = cur < 0 ? 0 : cur - 1; break;
    case VK_DOWN:
    case VK_RIGHT: next = cur + 1; break;
    case VK_PRIOR: next = cur - page; break;
    case VK_NEXT: next = cur + page; break;
    case VK_HOME: next = 0; break;
    case VK_END: next = Count(st) - 1; break;
    default: return false;
  }
  if (open) SetHot(h, st, next);
  else SelectByUser(h, st, next);
  return true;
}

void PaintBox(HWND h, HDC dc, ComboState* st) {
  RECT cr;
  GetClientRect(h, &cr);
  const bool focused = IsFocused(h);
  const bool open = st->list != nullptr;
  const bool enabled = IsWindowEnabled(h) != FALSE;
  Fill(dc, cr, open ? look::kFacePressed : look::kFace);
  Frame(dc, cr, !enabled ? look::kBorder : (focused || open) ? look::kAccent : look::kBorderStrong);
  DrawArrow(dc, cr.right - kArrowWidth / 2 - 1, cr.bottom / 2, 4, Arrow::Down, enabled ? look::kGlyph : look::kGrayText);
  int shown = open ? st->hot : st->sel;
  RECT field{3, 3, cr.right - kArrowWidth, cr.bottom - 3};
  COLORREF text = enabled ? look::kText : look::kGrayText;
  if (focused && !open) {
    Fill(dc, field, GetSysColor(COLOR_HIGHLIGHT));
    text = GetSysColor(COLOR_HIGHLIGHTTEXT);
  }
  if (shown >= 0 && shown < Count(st)) {
    HFONT old = SelectObject(dc, FontOr(st->font));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, text);
    RECT tr{field.left + 2, field.top, field.right - 1, field.bottom};
    const auto& t = st->items[static_cast<size_t>(shown)].text;
    DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
  }
}

int Insert(HWND h, ComboState* st, int at, LPCWSTR text) {
  Item it{text ? std::u16string(text) : std::u16string(), 0};
  int n = Count(st);
  if (at < 0 || at > n) {
    at = n;
    if (GetWindowLong(h, GWL_STYLE) & CBS_SORT) {
      at = 0;
      while (at < n && CompareNoCase(st->items[static_cast<size_t>(at)].text, it.text) <= 0) ++at;
    }
  }
  st->items.insert(st->items.begin() + at, std::move(it));
  if (st->sel >= at) ++st->sel;
  if (st->list) InvalidateRect(st->list, nullptr, TRUE);
  InvalidateRect(h, nullptr, TRUE);
  return at;
}

int Find(const ComboState* st, int after, LPCWSTR text, bool exact) {
  if (!text) return static_cast<int>(CB_ERR);
  std::u16string s(text);
  int n = Count(st);
  for (int k = 1; k <= n; ++k) {
    int i = ((after < 0 || after >= n ? -1 : after) + k) % n;
    const auto& t = st->items[static_cast<size_t>(i)].text;
    if (exact ? CompareNoCase(t, s) == 0 : StartsWithNoCase(t, s)) return i;
  }
  return static_cast<int>(CB_ERR);
}

// Keys: opening and closing, moving through the items, choosing by first letter.
LRESULT OnKey(HWND h, ComboState* st, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_SYSKEYDOWN:
      if (w == VK_DOWN || w == VK_UP) {
        if (st->list) CloseUp(h, st, true);
        else Drop(h, st);
        return 0;
      }
      return DefWindowProc(h, m, w, l);
    case WM_KEYDOWN:
      if (w == VK_F4) {
        if (st->list) CloseUp(h, st, true);
        else Drop(h, st);
        return 0;
      }
      if (st->list && w == VK_RETURN) {
        CloseUp(h, st, true);
        return 0;
      }
      if (st->list && w == VK_ESCAPE) {
        CloseUp(h, st, false);
        return 0;
      }
      if (Navigate(h, st, static_cast<UINT>(w))) return 0;
      return DefWindowProc(h, m, w, l);
    case WM_CHAR: {
      if (w < 0x20) return 0;
      int from = st->list ? st->hot : st->sel;
      int i = FindByLetter(st, from, static_cast<char16_t>(w));
      if (i >= 0) {
        if (st->list) SetHot(h, st, i);
        else SelectByUser(h, st, i);
      }
      return 0;
    }
    default: return DefWindowProc(h, m, w, l);
  }
}

// The messages that read and change the items and the selection.
LRESULT OnListMessage(HWND h, ComboState* st, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case CB_ADDSTRING: return Insert(h, st, -1, reinterpret_cast<LPCWSTR>(l));
    case CB_INSERTSTRING:
      return Insert(h, st, static_cast<int>(static_cast<std::intptr_t>(w)) < 0 ? Count(st) : static_cast<int>(w),
                    reinterpret_cast<LPCWSTR>(l));
    case CB_DELETESTRING: {
      int i = static_cast<int>(static_cast<std::intptr_t>(w));
      if (i < 0 || i >= Count(st)) return CB_ERR;
      st->items.erase(st->items.begin() + i);
      if (st->sel == i) st->sel = -1;
      else if (st->sel > i) --st->sel;
      if (st->hot >= Count(st)) st->hot = Count(st) - 1;
      InvalidateRect(h, nullptr, TRUE);
      if (st->list) InvalidateRect(st->list, nullptr, TRUE);
      return Count(st);
    }
    case CB_RESETCONTENT:
      CloseUp(h, st, false);
      st->items.clear();
      st->sel = st->hot = -1;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case CB_GETCOUNT: return Count(st);
    case CB_GETCURSEL: return st->sel;
    case CB_SETCURSEL: {
      int i = static_cast<int>(static_cast<std::intptr_t>(w));
      st->sel = (i >= 0 && i < Count(st)) ? i : -1;
      if (st->list && st->sel >= 0) SetHot(h, st, st->sel);
      InvalidateRect(h, nullptr, TRUE);
      return st->sel >= 0 ? st->sel : CB_ERR;
    }
    case CB_GETLBTEXT: {
      int i = static_cast<int>(static_cast<std::intptr_t>(w));
      auto* buf = reinterpret_cast<LPWSTR>(l);
      if (i < 0 || i >= Count(st) || !buf) return CB_ERR;
      const auto& t = st->items[static_cast<size_t>(i)].text;
      std::copy(t.begin(), t.end(), buf);
      buf[t.size()] = 0;
      return static_cast<LRESULT>(t.size());
    }
    case CB_GETLBTEXTLEN: {
      int i = static_cast<int>(static_cast<std::intptr_t>(w));
      if (i < 0 || i >= Count(st)) return CB_ERR;
      return static_cast<LRESULT>(st->items[static_cast<size_t>(i)].text.size());
    }
    case CB_GETITEMDATA: {
      int i = static_cast<int>(static_cast<std::intptr_t>(w));
      if (i < 0 || i >= Count(st)) return CB_ERR;
      return st->items[static_cast<size_t>(i)].data;
    }
    case CB_SETITEMDATA: {
      int i = static_cast<int>(static_cast<std::intptr_t>(w));
      if (i < 0 || i >= Count(st)) return CB_ERR;
      st->items[static_cast<size_t>(i)].data = l;
      return TRUE;
    }
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
      return Find(st, static_cast<int>(static_cast<std::intptr_t>(w)), reinterpret_cast<LPCWSTR>(l),
                  m == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING: {
      int i = Find(st, static_cast<int>(static_cast<std::intptr_t>(w)), reinterpret_cast<LPCWSTR>(l), false);
      if (i >= 0) {
        st->sel = i;
        InvalidateRect(h, nullptr, TRUE);
      }
      return i;
    }
    case CB_SHOWDROPDOWN:
      if (w) Drop(h, st);
      else CloseUp(h, st, false);
      return TRUE;
    case CB_GETDROPPEDSTATE: return st->list ? TRUE : FALSE;
    case CB_GETITEMHEIGHT: return st->itemHeight;
    case CB_GETTOPINDEX: return st->top;
    case CB_GETDROPPEDCONTROLRECT: {
      if (!l) return FALSE;
      RECT wr;
      GetWindowRect(h, &wr);
      wr.bottom = wr.top + std::max(st->droppedHeight, static_cast<int>(wr.bottom - wr.top));
      *reinterpret_cast<RECT*>(l) = wr;
      return TRUE;
    }
    default: return DefWindowProc(h, m, w, l);
  }
}

// The box itself: its making, font, text, painting and focus; the rest goes to
// the handlers above.
LRESULT CALLBACK ComboProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  LRESULT answered = 0;
  ComboState* st = ControlState<ComboState>(h, m, w, l, answered);
  if (!st) return answered;
  switch (m) {
    case WM_NCCREATE:
      UpdateItemHeight(st);
      return DefWindowProc(h, m, w, l);
    case WM_CREATE: {
      // The creation height is that of box and open list together; the window
      // itself is the closed box.
      RECT wr;
      GetWindowRect(h, &wr);
      st->droppedHeight = wr.bottom - wr.top;
      SetWindowPos(h, nullptr, 0, 0, wr.right - wr.left, ClosedHeight(st), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DESTROY:
      if (st->list) {
        HWND list = st->list;
        st->list = nullptr;
        if (GetCapture() == h) ReleaseCapture();
        DestroyWindow(list);
      }
      return 0;
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(w);
      UpdateItemHeight(st);
      {
        RECT wr;
        GetWindowRect(h, &wr);
        if (wr.bottom - wr.top != ClosedHeight(st))
          SetWindowPos(h, nullptr, 0, 0, wr.right - wr.left, ClosedHeight(st),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st->font);
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<LPWSTR>(l);
      if (!buf || w == 0) return 0;
      std::u16string t = st->sel >= 0 ? st->items[static_cast<size_t>(st->sel)].text : std::u16string();
      size_t n = std::min<size_t>(w - 1, t.size());
      std::copy_n(t.data(), n, buf);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return st->sel >= 0 ? static_cast<LRESULT>(st->items[static_cast<size_t>(st->sel)].text.size()) : 0;
    case WM_SETTEXT: return CB_ERR;  // a drop-down list shows only its items
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
      auto* msg = reinterpret_cast<const MSG*>(l);
      if (st->list && msg && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) code |= DLGC_WANTMESSAGE;
      return code;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { PaintBox(h, dc, st); });
    case WM_SETFOCUS: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_KILLFOCUS:
      CloseUp(h, st, false);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_ENABLE:
      if (!w) CloseUp(h, st, false);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_TIMER:
    case WM_CAPTURECHANGED: return OnMouse(h, st, m, w, l);
    case WM_SYSKEYDOWN:
    case WM_KEYDOWN:
    case WM_CHAR: return OnKey(h, st, m, w, l);
    default: return OnListMessage(h, st, m, w, l);
  }
}

}  // namespace
}  // namespace miniwin::user::ctl::combo

namespace miniwin::user {
namespace ctl {
void RegisterCombo() {
  RegisterControl(WC_COMBOBOX, combo::ComboProc, CS_DBLCLKS);
  RegisterControl(combo::kListClass, combo::ListProc, CS_SAVEBITS);
}
}  // namespace ctl

HWND ComboListWindow(HWND combo) {
  auto* st = IsWindow(combo) ? ctl::StateOf<ctl::combo::ComboState>(combo) : nullptr;
  return st ? st->list : nullptr;
}
}  // namespace miniwin::user
