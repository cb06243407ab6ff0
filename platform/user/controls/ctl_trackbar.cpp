// Trackbar: a thumb moved along a channel by dragging, by clicks in the channel (a
// page at a time, repeating while held), and by the arrow keys (a line), Page Up and
// Page Down, Home and End. The position changes first, then the parent hears of it
// through WM_HSCROLL (WM_VSCROLL with TBS_VERT); TB_ENDTRACK closes each gesture.
//
// The control paints only its channel and thumb: whatever its parent painted
// beneath shows around them.
#include <algorithm>

#include "platform/user/controls/ctl_internal.h"

namespace miniwin::user::ctl {
namespace {

// Paging repeats first after kFirstPageMs and then every kPageMs.
constexpr UINT_PTR kPageTimer = 1;
constexpr UINT kFirstPageMs = 400;
constexpr UINT kPageMs = 100;

// dragging and paging are the two mouse gestures started by a button press; keyTracking marks a
// key step whose TB_ENDTRACK is sent on key up.
struct TrackState {
  LONG lower = 0;
  LONG upper = 100;
  LONG pos = 0;
  LONG line = 1;
  LONG page = 20;
  bool dragging = false;
  int grab = 0;        // pointer offset from the thumb's centre while dragging
  int paging = 0;      // -1 paging toward the start, +1 toward the end
  int pageTarget = 0;  // where the pointer holds the paging
  bool keyTracking = false;
};

bool Vertical(HWND h) { return (GetWindowLong(h, GWL_STYLE) & TBS_VERT) != 0; }

// Pixel measures in the client area. Along runs in the direction of travel, across at right angles
// to it.
struct Geometry {
  int first = 0;  // thumb centre at the range's start, along the channel
  int last = 0;   // ... and at its end
  int thumbLength = 9;  // along the channel
  int thumbDepth = 14;  // across it
  int across = 0;       // control extent across the channel
};

// For a horizontal 100 by 20 client area: across 20 gives thumbLength 9 and thumbDepth 18, first =
// 4 + 2 = 6, and last = 100 - 4 - 3 = 93.
Geometry GeometryOf(HWND h) {
  RECT cr;
  GetClientRect(h, &cr);
  const bool vert = Vertical(h);
  int along = vert ? cr.bottom : cr.right;
  Geometry g;
  g.across = vert ? cr.right : cr.bottom;
  g.thumbLength = g.across <= 20 ? 9 : 11;
  g.thumbDepth = std::max(4, std::min(g.across - 2, 20));
  g.first = g.thumbLength / 2 + 2;
  g.last = std::max(g.first, along - g.thumbLength / 2 - 3);
  return g;
}

// Maps pos linearly from first to last using a 64-bit product. With the geometry above and range 0
// to 100, pos 50 gives 6 + 50 * 87 / 100 = 49.
int CentreOf(const TrackState* st, const Geometry& g) {
  if (st->upper <= st->lower) return g.first;
  return g.first + static_cast<int>(static_cast<long long>(st->pos - st->lower) * (g.last - g.first) /
                                    (st->upper - st->lower));
}

// Inverse of CentreOf, rounded to the nearest value and clamped to the range. Along 49 gives (43 *
// 200 + 87) / 174 = 49.
LONG PosAt(const TrackState* st, const Geometry& g, int along) {
  if (g.last <= g.first || st->upper <= st->lower) return st->lower;
  long long span = st->upper - st->lower;
  long long v = st->lower + ((static_cast<long long>(along - g.first) * span * 2 + (g.last - g.first)) /
                             (2LL * (g.last - g.first)));
  return static_cast<LONG>(std::clamp<long long>(v, st->lower, st->upper));
}

// The thumb is centred on CentreOf along the channel and centred across the control.
RECT ThumbRect(HWND h, const TrackState* st) {
  Geometry g = GeometryOf(h);
  int c = CentreOf(st, g);
  int a0 = c - g.thumbLength / 2, a1 = a0 + g.thumbLength;
  int d0 = (g.across - g.thumbDepth) / 2, d1 = d0 + g.thumbDepth;
  return Vertical(h) ? RECT{d0, a0, d1, a1} : RECT{a0, d0, a1, d1};
}

// A 4-pixel-thick strip centred across the control, running from first to last inclusive.
RECT ChannelRect(HWND h) {
  Geometry g = GeometryOf(h);
  int d0 = g.across / 2 - 2;
  return Vertical(h) ? RECT{d0, g.first, d0 + 4, g.last + 1} : RECT{g.first, d0, g.last + 1, d0 + 4};
}

void Notify(HWND h, const TrackState* st, WORD code) {
  HWND parent = GetParent(h);
  if (!parent) return;
  // Only the thumb codes carry the position, cut to 16 bits, in the high word; the control's
  // handle goes in lParam.
  WORD pos = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(st->pos) : 0;
  SendMessage(parent, Vertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(h));
}

void SetPos(HWND h, TrackState* st, LONG pos, bool redraw) {
  pos = std::clamp(pos, st->lower, std::min(st->upper, std::max(st->lower, st->upper)));
  // An unchanged position neither redraws nor changes anything else.
  if (pos == st->pos) return;
  st->pos = pos;
  if (redraw) {
    InvalidateRect(h, nullptr, TRUE);
    UpdateWindow(h);
  }
}

// One user step: move, then tell the parent.
void UserStep(HWND h, TrackState* st, LONG pos, WORD code) {
  // The parent is told even when clamping left the position unchanged; Page Up at the start still
  // sends TB_PAGEUP.
  SetPos(h, st, pos, true);
  if (IsWindow(h)) Notify(h, st, code);
}

void Paint(HWND h, HDC dc, const TrackState* st) {
  RECT cr;
  GetClientRect(h, &cr);
  const bool enabled = IsWindowEnabled(h) != FALSE;
  RECT ch = ChannelRect(h);
  RECT thumb = ThumbRect(h, st);
  Fill(dc, ch, look::kChannel);
  Frame(dc, ch, look::kChannelBorder);
  // The travelled part of the channel in the accent colour.
  RECT done = ch;
  if (Vertical(h)) done.bottom = (thumb.top + thumb.bottom) / 2;
  else done.right = (thumb.left + thumb.right) / 2;
  if (enabled) Fill(dc, done, look::kAccent);
  COLORREF face = !enabled ? look::kThumb : st->dragging ? look::kAccentDark : look::kAccent;
  Fill(dc, thumb, face);
  Frame(dc, thumb, !enabled ? look::kBorder : look::kAccentDark);
  if (IsFocused(h)) DrawFocus(dc, cr);
}

void PageTowardPointer(HWND h, TrackState* st) {
  Geometry g = GeometryOf(h);
  int c = CentreOf(st, g);
  // A step is taken only while the thumb centre has not yet passed the held point, so paging stops
  // once the thumb reaches the pointer.
  if (st->paging < 0 && c > st->pageTarget) UserStep(h, st, st->pos - st->page, TB_PAGEUP);
  else if (st->paging > 0 && c < st->pageTarget) UserStep(h, st, st->pos + st->page, TB_PAGEDOWN);
}

LRESULT CALLBACK TrackProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  LRESULT answered = 0;
  TrackState* st = ControlState<TrackState>(h, m, w, l, answered);
  if (!st) return answered;
  switch (m) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, dc, st); });
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (GetFocus() != h) SetFocus(h);
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      RECT thumb = ThumbRect(h, st);
      Geometry g = GeometryOf(h);
      int along = Vertical(h) ? p.y : p.x;
      SetCapture(h);
      // A press on the thumb starts a drag; grab keeps the pointer's offset so the thumb does not
      // jump under it.
      if (PtInRect(&thumb, p)) {
        st->dragging = true;
        st->grab = along - CentreOf(st, g);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
      }
      // Any other press pages once at once, then repeats from the timer.
      st->pageTarget = along;
      st->paging = along < CentreOf(st, g) ? -1 : 1;
      PageTowardPointer(h, st);
      // Rechecked because the parent's handling of the notification may have destroyed the
      // control.
      if (IsWindow(h)) SetTimer(h, kPageTimer, kFirstPageMs, nullptr);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (st->dragging) {
        Geometry g = GeometryOf(h);
        int along = Vertical(h) ? GET_Y_LPARAM(l) : GET_X_LPARAM(l);
        // The drag position comes from the pointer minus the grab offset.
        LONG pos = PosAt(st, g, along - st->grab);
        if (pos != st->pos) UserStep(h, st, pos, TB_THUMBTRACK);
      } else if (st->paging) {
        st->pageTarget = Vertical(h) ? GET_Y_LPARAM(l) : GET_X_LPARAM(l);
      }
      return 0;
    case WM_TIMER:
      if (w == kPageTimer && st->paging) {
        // The first tick re-arms the timer at the faster repeat rate.
        SetTimer(h, kPageTimer, kPageMs, nullptr);
        PageTowardPointer(h, st);
      }
      return 0;
    case WM_LBUTTONUP:
      // Whichever of the button release or the capture change ends the gesture, the other finds
      // both flags clear and returns.
      if (!st->dragging && !st->paging) return 0;
      if (GetCapture() == h) ReleaseCapture();
      [[fallthrough]];
    case WM_CAPTURECHANGED:
      if (!st->dragging && !st->paging) return 0;
      // Capture passing to the control itself is not a loss.
      if (m == WM_CAPTURECHANGED && reinterpret_cast<HWND>(l) == h) return 0;
      KillTimer(h, kPageTimer);
      if (st->dragging) {
        st->dragging = false;
        InvalidateRect(h, nullptr, TRUE);
        // A drag ends with TB_THUMBPOSITION, then every gesture ends with TB_ENDTRACK.
        Notify(h, st, TB_THUMBPOSITION);
      }
      st->paging = 0;
      if (IsWindow(h)) Notify(h, st, TB_ENDTRACK);
      return 0;
    case WM_KEYDOWN: {
      switch (w) {
        case VK_LEFT:
        // The same keys step the same way whatever the orientation: Left and Up go toward lower.
        case VK_UP: UserStep(h, st, st->pos - st->line, TB_LINEUP); break;
        case VK_RIGHT:
        case VK_DOWN: UserStep(h, st, st->pos + st->line, TB_LINEDOWN); break;
        case VK_PRIOR: UserStep(h, st, st->pos - st->page, TB_PAGEUP); break;
        case VK_NEXT: UserStep(h, st, st->pos + st->page, TB_PAGEDOWN); break;
        case VK_HOME: UserStep(h, st, st->lower, TB_TOP); break;
        case VK_END: UserStep(h, st, st->upper, TB_BOTTOM); break;
        default: return DefWindowProc(h, m, w, l);
      }
      // Each handled key press opens a gesture that the matching key release closes.
      st->keyTracking = true;
      return 0;
    }
    case WM_KEYUP:
      if (st->keyTracking) {
        switch (w) {
          case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
          case VK_PRIOR: case VK_NEXT: case VK_HOME: case VK_END:
            st->keyTracking = false;
            Notify(h, st, TB_ENDTRACK);
            return 0;
          default: break;
        }
      }
      return DefWindowProc(h, m, w, l);
    case TBM_GETPOS: return st->pos;
    case TBM_GETRANGEMIN: return st->lower;
    case TBM_GETRANGEMAX: return st->upper;
    case TBM_SETPOS:
      // Sets the position without notifying the parent; wParam decides whether to redraw.
      SetPos(h, st, static_cast<LONG>(l), w != 0);
      return 0;
    case TBM_SETRANGE:
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX: {
      if (m == TBM_SETRANGE) {
        st->lower = static_cast<short>(LOWORD(static_cast<DWORD>(l)));
        // For example, a high word of 40000 reads as -25536, below a lower of 0, so the unsigned
        // 40000 is taken instead.
        st->upper = static_cast<short>(HIWORD(static_cast<DWORD>(l)));
        // The range's halves are 16-bit; a maximum above 32767 arrives unsigned.
        if (st->upper < st->lower) st->upper = HIWORD(static_cast<DWORD>(l));
      } else if (m == TBM_SETRANGEMIN) {
        st->lower = static_cast<LONG>(l);
      } else {
        st->upper = static_cast<LONG>(l);
      }
      // The position follows the new range silently, with no notification.
      st->pos = std::clamp(st->pos, st->lower, std::max(st->lower, st->upper));
      if (w) InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case TBM_SETPAGESIZE: {
      LONG old = st->page;
      // Stored without checks; the previous size is returned.
      st->page = static_cast<LONG>(l);
      return old;
    }
    case TBM_GETPAGESIZE: return st->page;
    case TBM_SETLINESIZE: {
      LONG old = st->line;
      st->line = static_cast<LONG>(l);
      return old;
    }
    case TBM_GETLINESIZE: return st->line;
    case TBM_GETTHUMBRECT:
      // A null pointer is ignored.
      if (l) *reinterpret_cast<RECT*>(l) = ThumbRect(h, st);
      return 0;
    case TBM_GETCHANNELRECT:
      if (l) *reinterpret_cast<RECT*>(l) = ChannelRect(h);
      return 0;
    default: return DefWindowProc(h, m, w, l);
  }
}

}  // namespace

void RegisterTrackbar() { RegisterControl(TRACKBAR_CLASS, TrackProc, 0); }

}  // namespace miniwin::user::ctl
