// The open list of the drop-down COMBOBOX (the closed box is ctl_combo.cpp): a
// pop-up of its own below the box (above it when there is no room below), as tall as
// the template asked for, with a scroll bar when the items do not fit.
//
// While the list is open the box holds the mouse capture, so every click lands
// here: a click on an item takes it, a click anywhere else closes the list.
#include <algorithm>

#include "platform/user/controls/ctl_combo_internal.h"

namespace miniwin::user::ctl::combo {
namespace {

// True when the items outnumber the rows the open list shows; `visible` is set by Drop when the
// list opens.
bool HasScrollBar(const ComboState* st) { return Count(st) > st->visible; }

// Gives an empty rectangle while the list is closed, so the scroll parts computed from it collapse
// to zero size.
RECT ListClient(const ComboState* st) {
  RECT r{};
  if (st->list) GetClientRect(st->list, &r);
  return r;
}

struct ScrollParts {
  RECT up, down, track, thumb;
};

// Arrows are kScrollWidth tall, or a third of the list's height when the list is short; the
// thumb's length is the visible share of the items (at least 10, at most the track) and its
// position is top/range along the rest. Example: height 100, 20 items, 5 visible: arrows 15, track
// 15..85 (70), thumb max(10, 70*5/20) = 17, range 15; at top 15 the thumb runs 68..85.
ScrollParts ScrollPartsOf(const ComboState* st) {
  RECT c = ListClient(st);
  ScrollParts p;
  int x0 = c.right - kScrollWidth;
  int arrow = std::min(kScrollWidth, static_cast<int>(c.bottom) / 3);
  p.up = RECT{x0, 0, c.right, arrow};
  p.down = RECT{x0, c.bottom - arrow, c.right, c.bottom};
  p.track = RECT{x0, arrow, c.right, c.bottom - arrow};
  int trackLen = p.track.bottom - p.track.top;
  int n = Count(st), range = std::max(1, n - st->visible);
  int thumbLen = std::max(10, trackLen * st->visible / std::max(1, n));
  thumbLen = std::min(thumbLen, trackLen);
  int y = p.track.top + (trackLen - thumbLen) * st->top / range;
  p.thumb = RECT{x0, y, c.right, y + thumbLen};
  return p;
}

// Clamps to 0..Count-visible (20 items, 5 visible: 0..15) and repaints the list only when the
// first row really changes.
void ScrollTo(ComboState* st, int top) {
  top = std::clamp(top, 0, std::max(0, Count(st) - st->visible));
  if (top == st->top) return;
  st->top = top;
  if (st->list) InvalidateRect(st->list, nullptr, TRUE);
}

// Scrolls as little as needed: with top 0 and 5 visible, item 7 makes top 3.
void EnsureVisible(ComboState* st, int i) {
  if (i < 0) return;
  if (i < st->top) ScrollTo(st, i);
  else if (i >= st->top + st->visible) ScrollTo(st, i - st->visible + 1);
}

}  // namespace

// Scrolls even when the highlight is unchanged; both windows repaint because the closed box shows
// the highlighted item while the list is open.
void SetHot(HWND h, ComboState* st, int i) {
  if (Count(st) == 0) return;
  i = std::clamp(i, 0, Count(st) - 1);
  EnsureVisible(st, i);
  if (i == st->hot) return;
  st->hot = i;
  if (st->list) InvalidateRect(st->list, nullptr, TRUE);
  InvalidateRect(h, nullptr, TRUE);
}

void PaintList(HWND list, HDC dc, ComboState* st) {
  RECT c;
  GetClientRect(list, &c);
  const bool bar = HasScrollBar(st);
  int right = bar ? c.right - kScrollWidth : c.right;
  Fill(dc, RECT{0, 0, right, c.bottom}, look::kWindow);
  HFONT old = SelectObject(dc, FontOr(st->font));
  SetBkMode(dc, TRANSPARENT);
  // Only the rows from top to top+visible-1 are drawn, each itemHeight tall from the list's top.
  for (int i = st->top; i < Count(st) && i < st->top + st->visible; ++i) {
    RECT r{0, (i - st->top) * st->itemHeight, right, (i - st->top + 1) * st->itemHeight};
    if (i == st->hot) Fill(dc, r, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(dc, i == st->hot ? GetSysColor(COLOR_HIGHLIGHTTEXT) : look::kText);
    RECT tr{r.left + 3, r.top, r.right - 2, r.bottom};
    const auto& t = st->items[static_cast<size_t>(i)].text;
    DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  SelectObject(dc, old);
  if (bar) {
    ScrollParts p = ScrollPartsOf(st);
    // The whole strip is filled first, so the arrows and the inset thumb are drawn over the track.
    Fill(dc, RECT{p.up.left, 0, p.up.right, c.bottom}, look::kTrack);
    Fill(dc, RECT{p.thumb.left + 3, p.thumb.top, p.thumb.right - 3, p.thumb.bottom},
         st->thumbDrag ? look::kGlyph : look::kThumb);
    DrawArrow(dc, (p.up.left + p.up.right) / 2, (p.up.top + p.up.bottom) / 2, 4, Arrow::Up, look::kGlyph);
    DrawArrow(dc, (p.down.left + p.down.right) / 2, (p.down.top + p.down.bottom) / 2, 4, Arrow::Down, look::kGlyph);
  }
}

LRESULT CALLBACK ListProc(HWND list, UINT m, WPARAM w, LPARAM l) {
  // The box's handle is stored here by Drop only after the window exists; until then the IsWindow
  // test fails and nothing is painted.
  auto combo = reinterpret_cast<HWND>(GetWindowLongPtr(list, GWLP_USERDATA));
  switch (m) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
      return PaintControl(list, [&](HDC dc) {
        if (ComboState* st = IsWindow(combo) ? StateOf<ComboState>(combo) : nullptr) PaintList(list, dc, st);
      });
    // The list is never activated by a click, so the focus and the keys stay with the box.
    case WM_MOUSEACTIVATE: return 3;  // MA_NOACTIVATE
    default: return DefWindowProc(list, m, w, l);
  }
}

// ---- opening and closing --------------------------------------------------------------

void Drop(HWND h, ComboState* st) {
  if (st->list) return;
  NotifyCommand(h, CBN_DROPDOWN);
  // The parent's CBN_DROPDOWN handler may destroy the box.
  if (!IsWindow(h)) return;
  RECT wr;
  GetWindowRect(h, &wr);
  int n = Count(st);
  // The room is the creation height less the closed box, at least one row. Example: droppedHeight
  // 150, closed height 21, itemHeight 16: room 129, (129-2)/16 = 7 rows, fewer if there are fewer
  // items but never 0; height 7*16+2 = 114.
  int room = std::max(st->itemHeight + 2, st->droppedHeight - ClosedHeight(st));
  st->visible = std::max(1, std::min(std::max(n, 1), (room - 2) / st->itemHeight));
  int height = st->visible * st->itemHeight + 2;
  RECT screen{0, 0, 1024, 768};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &screen, 0);
  int y = wr.bottom;
  // The list goes above the box only when it does not fit below and does fit above; otherwise it
  // stays below.
  if (y + height > screen.bottom && wr.top - height >= screen.top) y = wr.top - height;
  // The highlight starts on the selection, or on item 0 when nothing is selected.
  st->hot = st->sel >= 0 ? st->sel : 0;
  st->top = 0;
  EnsureVisible(st, st->hot);
  st->list = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kListClass, u"", WS_POPUP | WS_BORDER,
                            wr.left, y, wr.right - wr.left, height, h, nullptr, nullptr, nullptr);
  if (!st->list) return;
  SetWindowLongPtr(st->list, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(h));
  ShowWindow(st->list, SW_SHOWNOACTIVATE);
  // The capture sends every mouse message to the box, where OnMouse handles clicks on the list and
  // outside it.
  SetCapture(h);
  InvalidateRect(h, nullptr, TRUE);
}

void CloseUp(HWND h, ComboState* st, bool take) {
  if (!st->list) return;
  HWND list = st->list;
  st->list = nullptr;  // first, so that losing the capture below does not close again
  st->openedByPress = st->thumbDrag = false;
  st->scrolling = 0;
  KillTimer(h, kScrollTimer);
  if (GetCapture() == h) ReleaseCapture();
  DestroyWindow(list);
  InvalidateRect(h, nullptr, TRUE);
  // Order: SELENDOK or SELENDCANCEL, then CLOSEUP, then the selection with its CBN_SELCHANGE; each
  // handler may destroy the box, hence the IsWindow checks.
  NotifyCommand(h, take ? CBN_SELENDOK : CBN_SELENDCANCEL);
  if (!IsWindow(h)) return;
  NotifyCommand(h, CBN_CLOSEUP);
  if (take && IsWindow(h) && st->hot >= 0) SelectByUser(h, st, st->hot);
}

namespace {

// The item under a point in the combo box's client coordinates, -1 for none; sets
// *inList when the point is over the open list at all.
int ItemAt(HWND h, ComboState* st, POINT client, bool* inList, bool* inBar) {
  *inList = *inBar = false;
  if (!st->list) return -1;
  POINT p = client;
  MapWindowPoints(h, st->list, &p, 1);
  RECT c = ListClient(st);
  RECT wr;
  GetWindowRect(st->list, &wr);
  POINT s = client;
  ClientToScreen(h, &s);
  *inList = PtInRect(&wr, s) != FALSE;
  if (!PtInRect(&c, p)) return -1;
  if (HasScrollBar(st) && p.x >= c.right - kScrollWidth) {
    *inBar = true;
    return -1;
  }
  // Example: top 3, y 40, itemHeight 16 gives item 5; empty rows below the last item give -1.
  int i = st->top + p.y / st->itemHeight;
  return i < Count(st) ? i : -1;
}

POINT InList(HWND h, ComboState* st, LPARAM l) {
  POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  MapWindowPoints(h, st->list, &p, 1);
  return p;
}

// An arrow steps one row and starts the repeat timer; the thumb starts a drag remembering where it
// was grabbed; the track above or below the thumb scrolls by a page.
void ScrollBarPress(HWND h, ComboState* st, LPARAM l) {
  POINT p = InList(h, st, l);
  ScrollParts parts = ScrollPartsOf(st);
  if (PtInRect(&parts.up, p) || PtInRect(&parts.down, p)) {
    st->scrolling = PtInRect(&parts.up, p) ? -1 : 1;
    ScrollTo(st, st->top + st->scrolling);
    SetTimer(h, kScrollTimer, 300, nullptr);
  } else if (PtInRect(&parts.thumb, p)) {
    st->thumbDrag = true;
    st->thumbGrab = p.y - parts.thumb.top;
    InvalidateRect(st->list, nullptr, TRUE);
  } else if (p.y < parts.thumb.top) {
    ScrollTo(st, st->top - st->visible);
  } else {
    ScrollTo(st, st->top + st->visible);
  }
}

void ThumbDrag(HWND h, ComboState* st, LPARAM l) {
  POINT p = InList(h, st, l);
  ScrollParts parts = ScrollPartsOf(st);
  int trackLen = parts.track.bottom - parts.track.top;
  int thumbLen = parts.thumb.bottom - parts.thumb.top;
  int range = std::max(0, Count(st) - st->visible);
  if (trackLen <= thumbLen || range == 0) return;
  int y = p.y - st->thumbGrab - parts.track.top;
  // Inverts ScrollPartsOf with rounding. Example: track 70, thumb 17, range 15, thumb top 30 below
  // the track: (450+26)/53 = 8.
  ScrollTo(st, (y * range + (trackLen - thumbLen) / 2) / (trackLen - thumbLen));
}

}  // namespace

// The mouse on the box and its open list, and the list's scrolling timer.
LRESULT OnMouse(HWND h, ComboState* st, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!st->list) {
        if (GetFocus() != h) SetFocus(h);
        Drop(h, st);
        // Records whether the list really opened, since Drop can return without one.
        st->openedByPress = st->list != nullptr;
        return 0;
      }
      bool inList, inBar;
      int i = ItemAt(h, st, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}, &inList, &inBar);
      if (inBar) {
        ScrollBarPress(h, st, l);
      } else if (i >= 0) {
        SetHot(h, st, i);
      } else if (!inList) {
        CloseUp(h, st, false);  // a press on the box or anywhere else closes
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!st->list) return 0;
      if (st->thumbDrag) {
        ThumbDrag(h, st, l);
        return 0;
      }
      // While a scroll arrow is held, moving the mouse does not move the highlight.
      if (st->scrolling) return 0;
      bool inList, inBar;
      int i = ItemAt(h, st, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}, &inList, &inBar);
      if (i >= 0) SetHot(h, st, i);
      return 0;
    }
    case WM_LBUTTONUP: {
      if (!st->list) return 0;
      // Ending a thumb drag or arrow hold never takes an item.
      if (st->thumbDrag || st->scrolling) {
        st->thumbDrag = false;
        st->scrolling = 0;
        KillTimer(h, kScrollTimer);
        InvalidateRect(st->list, nullptr, TRUE);
        return 0;
      }
      bool inList, inBar;
      int i = ItemAt(h, st, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}, &inList, &inBar);
      // Releasing over an item takes it, so a press on the box dragged onto an item chooses it in
      // one motion; a release elsewhere leaves the list open.
      st->openedByPress = false;
      if (i >= 0) {
        st->hot = i;
        CloseUp(h, st, true);
      }
      return 0;
    }
    case WM_TIMER:
      if (w == kScrollTimer && st->scrolling) {
        // The first repeat comes after 300 ms; re-arming at 60 ms makes the later ones faster.
        SetTimer(h, kScrollTimer, 60, nullptr);
        ScrollTo(st, st->top + st->scrolling);
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Only losing the capture to another window closes; CloseUp's own release finds st->list
      // already cleared.
      if (st->list && reinterpret_cast<HWND>(l) != h) CloseUp(h, st, false);
      return 0;
    default: return DefWindowProc(h, m, w, l);
  }
}

}  // namespace miniwin::user::ctl::combo
