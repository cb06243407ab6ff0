// Up-down control: two arrow buttons that step a position within a range, usually
// shown in a buddy window's text.
//
// Each step reads the position from the buddy's text first (UDS_SETBUDDYINT), sends
// UDN_DELTAPOS to the parent (a non-zero answer cancels the step), then moves the
// position, wrapping from one end of the range to the other with UDS_WRAP, writes it
// into the buddy and sends WM_VSCROLL (WM_HSCROLL with UDS_HORZ). Holding a button
// repeats the step, faster after a while. With UDS_ARROWKEYS the Up and Down keys in
// the buddy step it too.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "platform/user/controls/ctl_internal.h"

namespace miniwin::user::ctl {
namespace {

constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT kFirstRepeatMs = 400;
constexpr UINT kRepeatMs = 80;

struct UpDownState {
  int lower = 0;
  int upper = 100;
  int pos = 0;
  HWND buddy = nullptr;
  int held = 0;          // +1 up button held, -1 down button held, 0 none
  bool heldInside = false;
  DWORD heldSince = 0;
};

// Buddies whose keys an up-down watches: the buddy's own procedure and its up-down.
struct BuddyHook {
  WNDPROC proc = nullptr;
  HWND updown = nullptr;
};
std::mutex g_hookLock;
std::map<HWND, BuddyHook>& Hooks() {
  static std::map<HWND, BuddyHook> m;
  return m;
}

DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)); }

// Reads an integer from the buddy's text (thousands separators ignored); false when
// the text holds none.
bool ReadBuddy(HWND buddy, int* value) {
  WCHAR buf[64] = {};
  GetWindowText(buddy, buf, 64);
  const WCHAR* p = buf;
  while (*p == u' ' || *p == u'\t') ++p;
  bool neg = false;
  if (*p == u'-' || *p == u'+') neg = *p++ == u'-';
  if (*p < u'0' || *p > u'9') return false;
  long long v = 0;
  for (; (*p >= u'0' && *p <= u'9') || *p == u','; ++p)
    if (*p != u',') v = std::min<long long>(v * 10 + (*p - u'0'), 1LL << 40);
  if (*p) return false;
  v = neg ? -v : v;
  *value = static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
  return true;
}

void WriteBuddy(HWND h, UpDownState* st) {
  if (!st->buddy || !(StyleOf(h) & UDS_SETBUDDYINT)) return;
  std::u16string s;
  std::string n = std::to_string(st->pos);
  s.assign(n.begin(), n.end());
  SetWindowText(st->buddy, s.c_str());
}

void SyncFromBuddy(HWND h, UpDownState* st) {
  int v;
  if (st->buddy && (StyleOf(h) & UDS_SETBUDDYINT) && ReadBuddy(st->buddy, &v)) st->pos = v;
}

// One step of `delta` in the direction of the range (up goes toward `upper`).
void Step(HWND h, UpDownState* st, int delta) {
  SyncFromBuddy(h, st);
  if (st->lower > st->upper) delta = -delta;
  NMUPDOWN nm;
  nm.iPos = st->pos;
  nm.iDelta = delta;
  if (NotifyParent(h, &nm.hdr, UDN_DELTAPOS)) return;
  if (!IsWindow(h)) return;
  delta = nm.iDelta;
  const int lo = std::min(st->lower, st->upper), hi = std::max(st->lower, st->upper);
  long long next = static_cast<long long>(st->pos) + delta;
  if (next > hi || next < lo) {
    if (StyleOf(h) & UDS_WRAP) {
      // A step past one end goes round to the other.
      next = next > hi ? lo : hi;
    } else {
      next = std::clamp<long long>(next, lo, hi);
    }
  }
  st->pos = static_cast<int>(next);
  WriteBuddy(h, st);
  if (HWND parent = GetParent(h)) {
    UINT msg = (StyleOf(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    SendMessage(parent, msg, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(st->pos)), reinterpret_cast<LPARAM>(h));
    SendMessage(parent, msg, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(st->pos)), reinterpret_cast<LPARAM>(h));
  }
}

// Steps grow while a button is held: 1 at first, 5 after two seconds, 20 after five.
int HeldDelta(const UpDownState* st) {
  DWORD held = GetTickCount() - st->heldSince;
  return held >= 5000 ? 20 : held >= 2000 ? 5 : 1;
}

// Which half a client point is in: +1 the up (or right) half, -1 the other.
int HalfAt(HWND h, POINT p) {
  RECT cr;
  GetClientRect(h, &cr);
  if (!PtInRect(&cr, p)) return 0;
  if (StyleOf(h) & UDS_HORZ) return p.x >= cr.right / 2 ? 1 : -1;
  return p.y < cr.bottom / 2 ? 1 : -1;
}

LRESULT CALLBACK BuddyProc(HWND b, UINT m, WPARAM w, LPARAM l) {
  BuddyHook hook;
  {
    std::lock_guard g(g_hookLock);
    auto it = Hooks().find(b);
    if (it == Hooks().end()) return DefWindowProc(b, m, w, l);
    hook = it->second;
    if (m == WM_NCDESTROY) Hooks().erase(it);
  }
  if (m == WM_KEYDOWN && (w == VK_UP || w == VK_DOWN) && IsWindow(hook.updown)) {
    if (auto* st = StateOf<UpDownState>(hook.updown)) {
      Step(hook.updown, st, w == VK_UP ? 1 : -1);
      return 0;
    }
  }
  return CallWindowProc(hook.proc, b, m, w, l);
}

void Unhook(HWND buddy, HWND updown) {
  // Layer calls run without the hook lock held (see Attach).
  const bool stillOurs = reinterpret_cast<WNDPROC>(GetWindowLongPtr(buddy, GWLP_WNDPROC)) == &BuddyProc;
  WNDPROC previous = nullptr;
  {
    std::lock_guard g(g_hookLock);
    auto it = Hooks().find(buddy);
    if (it == Hooks().end() || it->second.updown != updown) return;
    // Only undo the hook while it is still the buddy's procedure; a later subclass
    // keeps calling through it, which then passes everything on.
    if (!stillOurs) {
      it->second.updown = nullptr;
      return;
    }
    previous = it->second.proc;
    Hooks().erase(it);
  }
  SetWindowLongPtr(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
}

// Places the control against its buddy's right (or left) edge, as tall as the
// buddy, and narrows the buddy by the part it now covers.
void Attach(HWND h, UpDownState* st, HWND buddy) {
  if (st->buddy) Unhook(st->buddy, h);
  st->buddy = buddy;
  if (!buddy) return;
  DWORD style = StyleOf(h);
  if (style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
    RECT br, me;
    GetWindowRect(buddy, &br);
    GetWindowRect(h, &me);
    HWND parent = GetParent(h);
    POINT tl{br.left, br.top}, brc{br.right, br.bottom};
    if (parent) {
      ScreenToClient(parent, &tl);
      ScreenToClient(parent, &brc);
    }
    int width = me.right - me.left;
    int height = brc.y - tl.y;
    if (style & UDS_ALIGNRIGHT) {
      // The control's left border overlaps the buddy's right border by one pixel.
      SetWindowPos(h, nullptr, brc.x - width, tl.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
      SetWindowPos(buddy, nullptr, 0, 0, brc.x - tl.x - width + 1, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
      SetWindowPos(h, nullptr, tl.x, tl.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
      SetWindowPos(buddy, nullptr, tl.x + width - 1, tl.y, brc.x - tl.x - width + 1, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (style & UDS_ARROWKEYS) {
    // The window layer is called without the hook lock held: a buddy's procedure
    // takes the hook lock while the layer dispatches to it, so holding it here
    // around layer calls would invert the order.
    bool hooked;
    {
      std::lock_guard g(g_hookLock);
      auto it = Hooks().find(buddy);
      hooked = it != Hooks().end() && it->second.proc;
    }
    if (!hooked) {
      auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtr(buddy, GWLP_WNDPROC));
      {
        std::lock_guard g(g_hookLock);
        Hooks()[buddy].proc = previous;
      }
      SetWindowLongPtr(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BuddyProc));
    }
    std::lock_guard g(g_hookLock);
    Hooks()[buddy].updown = h;
  }
}

void Paint(HWND h, HDC dc, UpDownState* st) {
  RECT cr;
  GetClientRect(h, &cr);
  const bool horz = (StyleOf(h) & UDS_HORZ) != 0;
  const bool enabled = IsWindowEnabled(h) != FALSE;
  for (int half : {1, -1}) {
    // The two halves share the line between them.
    const int mid = horz ? cr.right / 2 : cr.bottom / 2;
    RECT r = cr;
    if (horz) (half > 0 ? r.left : r.right) = half > 0 ? mid : mid + 1;
    else (half > 0 ? r.bottom : r.top) = half > 0 ? mid + 1 : mid;
    const bool pressed = st->held == half && st->heldInside;
    Fill(dc, r, pressed ? look::kFacePressed : look::kFace);
    Frame(dc, r, pressed ? look::kAccentDark : look::kBorder);
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    Arrow dir = horz ? (half > 0 ? Arrow::Right : Arrow::Left) : (half > 0 ? Arrow::Up : Arrow::Down);
    DrawArrow(dc, cx, cy, 3, dir, enabled ? look::kGlyph : look::kGrayText);
  }
}

void Release(HWND h, UpDownState* st) {
  if (!st->held) return;
  st->held = 0;
  KillTimer(h, kRepeatTimer);
  if (GetCapture() == h) ReleaseCapture();
  InvalidateRect(h, nullptr, TRUE);
}

LRESULT CALLBACK UpDownProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  LRESULT answered = 0;
  UpDownState* st = ControlState<UpDownState>(h, m, w, l, answered);
  if (!st) return answered;
  switch (m) {
    case WM_CREATE:
      if (StyleOf(h) & UDS_AUTOBUDDY) {
        // The buddy is the control created just before this one.
        Attach(h, st, GetWindow(h, GW_HWNDNEXT));
      }
      return 0;
    case WM_DESTROY:
      if (st->buddy) Unhook(st->buddy, h);
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, dc, st); });
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      int half = HalfAt(h, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
      if (!half) return 0;
      // The buddy keeps (or takes) the focus: the arrows have none of their own.
      if (st->buddy && GetFocus() != st->buddy) SetFocus(st->buddy);
      st->held = half;
      st->heldInside = true;
      st->heldSince = GetTickCount();
      SetCapture(h);
      InvalidateRect(h, nullptr, TRUE);
      UpdateWindow(h);
      Step(h, st, half);
      if (IsWindow(h) && st->held) SetTimer(h, kRepeatTimer, kFirstRepeatMs, nullptr);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (st->held) {
        bool inside = HalfAt(h, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}) == st->held;
        if (inside != st->heldInside) {
          st->heldInside = inside;
          InvalidateRect(h, nullptr, TRUE);
        }
      }
      return 0;
    case WM_TIMER:
      if (w == kRepeatTimer && st->held) {
        SetTimer(h, kRepeatTimer, kRepeatMs, nullptr);
        if (st->heldInside) Step(h, st, st->held * HeldDelta(st));
      }
      return 0;
    case WM_LBUTTONUP:
      Release(h, st);
      return 0;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(l) != h && st->held) {
        st->held = 0;
        KillTimer(h, kRepeatTimer);
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    case UDM_SETRANGE:
      st->upper = static_cast<short>(LOWORD(static_cast<DWORD>(l)));
      st->lower = static_cast<short>(HIWORD(static_cast<DWORD>(l)));
      return 0;
    case UDM_GETRANGE:
      return MAKELONG(static_cast<WORD>(st->upper), static_cast<WORD>(st->lower));
    case UDM_SETRANGE32:
      st->lower = static_cast<int>(static_cast<std::intptr_t>(w));
      st->upper = static_cast<int>(static_cast<std::intptr_t>(l));
      return 0;
    case UDM_GETRANGE32:
      if (w) *reinterpret_cast<int*>(w) = st->lower;
      if (l) *reinterpret_cast<int*>(l) = st->upper;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      int old = st->pos;
      int v = m == UDM_SETPOS ? static_cast<short>(LOWORD(static_cast<DWORD>(l)))
                              : static_cast<int>(static_cast<std::intptr_t>(l));
      st->pos = std::clamp(v, std::min(st->lower, st->upper), std::max(st->lower, st->upper));
      WriteBuddy(h, st);
      return old;
    }
    case UDM_GETPOS32: {
      int v;
      bool ok = !st->buddy || !(StyleOf(h) & UDS_SETBUDDYINT) || ReadBuddy(st->buddy, &v);
      if (ok && st->buddy && (StyleOf(h) & UDS_SETBUDDYINT)) st->pos = v;
      if (l) *reinterpret_cast<BOOL*>(l) = ok ? FALSE : TRUE;
      return st->pos;
    }
    case UDM_GETPOS: {
      int v;
      bool ok = !st->buddy || !(StyleOf(h) & UDS_SETBUDDYINT) || ReadBuddy(st->buddy, &v);
      if (ok && st->buddy && (StyleOf(h) & UDS_SETBUDDYINT)) st->pos = v;
      return MAKELONG(static_cast<WORD>(st->pos), ok ? 0 : 1);
    }
    case UDM_SETBUDDY: {
      HWND old = st->buddy;
      Attach(h, st, reinterpret_cast<HWND>(w));
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(st->buddy);
    default: return DefWindowProc(h, m, w, l);
  }
}

}  // namespace

void RegisterUpDown() { RegisterControl(UPDOWN_CLASS, UpDownProc, 0); }

}  // namespace miniwin::user::ctl
