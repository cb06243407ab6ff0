// Input: the backend's events become window messages on the thread that owns the
// window, when that thread next looks at its queue (hit testing runs the window's
// own WM_NCHITTEST there). Also caption moves, the screen-saver offer and the state
// of keys; activation, focus and capture are focus.cpp.
#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/user/input_internal.h"

namespace miniwin::user::detail {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

std::map<DWORD, ThreadInput> g_input;
HWND g_foreground = nullptr;
DWORD g_pollThread = 0;
// The backend the poll thread sleeps in while it does, and a wake that came while
// it was on its way there (it then does not sleep at all).
std::mutex g_wakeLock;
backend::VideoBackend* g_waitingBackend = nullptr;
bool g_wakePending = false;
DWORD g_lastSaverOffer = 0;
bool g_saverOffered = false;
thread_local bool t_screenSaveReachedDefault = false;
unsigned g_mods = 0;     // modifier keys held at the last input event
unsigned g_buttons = 0;  // pointer buttons held at the last input event

// Between offers of SC_SCREENSAVE to the foreground window, in backend milliseconds.
constexpr DWORD kSaverOfferInterval = 5000;

WPARAM KeyFlags(const backend::VideoEvent& ev) {
  WPARAM f = 0;
  if (ev.buttons & backend::kButtonLeft) f |= MK_LBUTTON;
  if (ev.buttons & backend::kButtonRight) f |= MK_RBUTTON;
  if (ev.buttons & backend::kButtonMiddle) f |= MK_MBUTTON;
  if (ev.mods & backend::kModShift) f |= MK_SHIFT;
  if (ev.mods & backend::kModCtrl) f |= MK_CONTROL;
  return f;
}

LPARAM PackPoint(POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

// The window under a screen point in one tree and its hit-test code: the deepest
// visible, enabled child first, then up its parents while they answer HTTRANSPARENT.
std::pair<HWND, LRESULT> HitTarget(HWND topHwnd, POINT screen) {
  std::vector<HWND> chain;
  {
    Guard g(Lock());
    Wnd* top = Find(topHwnd);
    if (!top) return {nullptr, HTNOWHERE};
    HWND cur = topHwnd;
    chain.push_back(cur);
    for (;;) {
      Wnd* cw = Find(cur);
      POINT o = ClientOriginOnScreen(*cw);
      POINT p{screen.x - o.x, screen.y - o.y};
      RECT cr = ClientRectOf(*cw);
      if (!PtInRect(&cr, p)) break;
      HWND next = nullptr;
      for (HWND k : cw->children) {
        Wnd* kw = Find(k);
        if (kw && (kw->style & WS_VISIBLE) && !(kw->style & WS_DISABLED) && PtInRect(&kw->rect, p)) {
          next = k;
          break;
        }
      }
      if (!next) break;
      chain.push_back(next);
      cur = next;
    }
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    LRESULT hit = Send(*it, WM_NCHITTEST, 0, PackPoint(screen));
    if (hit != HTTRANSPARENT) return {*it, hit};
  }
  return {topHwnd, HTNOWHERE};
}

void FollowMove(ThreadInput& in, POINT p) {
  if (!in.moving || p == in.lastPointer) return;
  in.lastPointer = p;
  HWND h = in.moving;
  SetWindowPos(h, nullptr, p.x - in.grab.x, p.y - in.grab.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void EndMove(ThreadInput& in) {
  HWND h = in.moving;
  if (!h) return;
  in.moving = nullptr;
  {
    Guard g(Lock());
    if (Wnd* w = Find(h); w && Backend()) Backend()->CapturePointer(w->os, false);
  }
  Send(h, WM_EXITSIZEMOVE);
}

bool MouseMessage(const backend::VideoEvent& ev, HWND top, MSG* out) {
  using K = backend::VideoEvent::Kind;
  DWORD self = GetCurrentThreadId();
  HWND capture;
  {
    Guard g(Lock());
    capture = Input(self).capture;
  }
  HWND target;
  LRESULT hit;
  if (capture && IsWindow(capture)) {
    target = capture;
    hit = HTCLIENT;
  } else {
    std::tie(target, hit) = HitTarget(top, ev.pos);
    if (hit == HTNOWHERE && target == top && (GetWindowLong(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) {
      // A pop-up that lets the pointer through (a tooltip): the window beneath takes it.
      HWND below = nullptr;
      {
        Guard g(Lock());
        auto& tops = TopLevels();
        auto it = std::find(tops.begin(), tops.end(), top);
        for (it = it == tops.end() ? it : it + 1; it != tops.end() && !below; ++it)
          if (Wnd* w = Find(*it); w && (w->style & WS_VISIBLE) && PtInRect(&w->rect, ev.pos)) below = *it;
      }
      if (below) std::tie(target, hit) = HitTarget(below, ev.pos);
    }
  }
  if (!target || hit == HTNOWHERE || hit == HTERROR) return false;
  const bool client = hit == HTCLIENT;
  POINT pt = ev.pos;
  if (client) ScreenToClient(target, &pt);
  UINT msg = 0;
  if (ev.kind == K::PointerMove) {
    msg = client ? WM_MOUSEMOVE : WM_NCMOUSEMOVE;
  } else {
    // A double-click is the second press of a pair at one spot; a third press is a
    // plain press again. In the client area only classes that ask for them get them.
    bool dbl = ev.kind == K::ButtonDown && ev.clicks >= 2 && ev.clicks % 2 == 0;
    if (dbl && client) {
      Guard g(Lock());
      Wnd* w = Find(target);
      dbl = w && (w->cls->wc.style & CS_DBLCLKS);
    }
    const bool down = ev.kind == K::ButtonDown;
    if (ev.button == backend::kButtonLeft)
      msg = client ? (dbl ? WM_LBUTTONDBLCLK : down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                   : (dbl ? WM_NCLBUTTONDBLCLK : down ? WM_NCLBUTTONDOWN : WM_NCLBUTTONUP);
    else if (ev.button == backend::kButtonRight)
      msg = client ? (dbl ? WM_RBUTTONDBLCLK : down ? WM_RBUTTONDOWN : WM_RBUTTONUP)
                   : (dbl ? WM_NCRBUTTONDBLCLK : down ? WM_NCRBUTTONDOWN : WM_NCRBUTTONUP);
    else
      msg = client ? (dbl ? WM_MBUTTONDBLCLK : down ? WM_MBUTTONDOWN : WM_MBUTTONUP) : 0;
  }
  if (!msg) return false;
  *out = MSG{target, msg, client ? KeyFlags(ev) : static_cast<WPARAM>(hit), PackPoint(pt), GetTickCount(), ev.pos};
  return true;
}

// Turns one raw event into at most one message (a character outside the BMP gives
// two, the second kept in ready).
bool Convert(const backend::VideoEvent& ev, MSG* out) {
  using K = backend::VideoEvent::Kind;
  DWORD self = GetCurrentThreadId();
  HWND top;
  {
    Guard g(Lock());
    Wnd* w = FindByOs(ev.window);
    if (!w) return false;
    top = w->hwnd;
  }
  ThreadInput* in;
  {
    Guard g(Lock());
    in = &Input(self);
    g_mods = ev.mods;
    if (ev.kind == K::PointerMove || ev.kind == K::ButtonDown || ev.kind == K::ButtonUp) g_buttons = ev.buttons;
  }
  switch (ev.kind) {
    case K::PointerMove:
      if (in->moving) {
        FollowMove(*in, Backend() ? Backend()->PointerPosition() : ev.pos);
        return false;
      }
      return MouseMessage(ev, top, out);
    case K::ButtonDown:
    case K::ButtonUp: {
      if (in->moving) {
        if (ev.kind == K::ButtonUp && ev.button == backend::kButtonLeft) {
          FollowMove(*in, Backend() ? Backend()->PointerPosition() : ev.pos);
          EndMove(*in);
        }
        return false;
      }
      if (!IsWindowEnabled(top)) return false;  // a modal loop holds its owner
      if (ev.kind == K::ButtonDown && GetForegroundWindow() != top && !(GetWindowLong(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE))
        Activate(top, false);
      return MouseMessage(ev, top, out);
    }
    case K::KeyDown:
    case K::KeyUp: {
      // Keys that reach a pop-up (an open list) belong to the window it serves.
      if ((GetWindowLong(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE) && GetWindow(top, GW_OWNER)) top = GetWindow(top, GW_OWNER);
      HWND target = GetFocus();
      if (!target || GetAncestorTopLevel(target) != top) target = top;
      if (!IsWindowEnabled(top)) return false;
      const bool alt = (ev.mods & backend::kModAlt) != 0;
      UINT msg = ev.kind == K::KeyDown ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
      LPARAM lp = 1 | (ev.kind == K::KeyUp ? (3L << 30) : 0) | (alt ? (1L << 29) : 0);
      *out = MSG{target, msg, ev.key, lp, GetTickCount(), {}};
      return true;
    }
    case K::Text: {
      if ((GetWindowLong(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE) && GetWindow(top, GW_OWNER)) top = GetWindow(top, GW_OWNER);
      HWND target = GetFocus();
      if (!target || GetAncestorTopLevel(target) != top) target = top;
      char32_t c = ev.ch;
      if (c >= 0x10000) {
        c -= 0x10000;
        *out = MSG{target, WM_CHAR, static_cast<WPARAM>(0xD800 + (c >> 10)), 1, GetTickCount(), {}};
        Guard g(Lock());
        in->ready.push_back(MSG{target, WM_CHAR, static_cast<WPARAM>(0xDC00 + (c & 0x3FF)), 1, GetTickCount(), {}});
      } else {
        *out = MSG{target, WM_CHAR, static_cast<WPARAM>(c), 1, GetTickCount(), {}};
      }
      return true;
    }
    case K::CloseRequest:
      *out = MSG{top, WM_SYSCOMMAND, SC_CLOSE, 0, GetTickCount(), {}};
      return true;
    case K::Moved:
    case K::Resized: {
      // Only what the OS changed on its own (a window manager): our own moves come
      // back with the rectangle we already hold.
      RECT cur;
      GetWindowRect(top, &cur);
      if (Empty(ev.rect) || ev.rect == cur || in->moving) return false;
      {
        Guard g(Lock());
        Wnd* w = Find(top);
        if (!w) return false;
        bool sized = (ev.rect.right - ev.rect.left) != (cur.right - cur.left) ||
                     (ev.rect.bottom - ev.rect.top) != (cur.bottom - cur.top);
        w->rect = ev.rect;
        if (!w->maximized) w->restored = ev.rect;
        if (sized) {
          ResizeBackbuffer(*w);
          InvalidateInTop(w, RECT{0, 0, w->bbWidth, w->bbHeight}, true, true);
        }
      }
      WINDOWPOS pos{top, nullptr, ev.rect.left, ev.rect.top, ev.rect.right - ev.rect.left,
                    ev.rect.bottom - ev.rect.top, SWP_NOZORDER};
      Send(top, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
      return false;
    }
    case K::Exposed: {
      Guard g(Lock());
      if (Wnd* w = Find(top)) w->frameDirty = true;
      return false;
    }
    case K::FocusGained:
      if (GetForegroundWindow() != top && !(GetWindowLong(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) Activate(top, false);
      return false;
    case K::FocusLost:
      if (GetForegroundWindow() == top) Activate(nullptr, false);
      return false;
    default:
      return false;
  }
}

bool MatchesFilter(const MSG& m, HWND filter) { return !filter || m.hwnd == filter; }

bool SaverOfferDue();
void OfferScreenSaver();

// Runs where the thread takes its messages, so that what it sends (moves, the
// screen-saver offer) reaches window procedures in the message loop, never in the
// middle of some other wait.
bool Synthesize(MSG* msg, HWND filter, bool remove) {
  DWORD self = GetCurrentThreadId();
  HWND moving;
  {
    Guard g(Lock());
    moving = Input(self).moving;
  }
  // SDL reports no motion while the window follows the pointer: read it each turn.
  if (moving && Backend()) FollowMove(Input(self), Backend()->PointerPosition());
  OfferScreenSaver();
  for (;;) {
    {
      Guard g(Lock());
      ThreadInput& in = Input(self);
      if (!in.ready.empty()) {
        if (!MatchesFilter(in.ready.front(), filter)) break;
        *msg = in.ready.front();
        if (remove) in.ready.pop_front();
        return true;
      }
      if (in.raw.empty()) break;
    }
    backend::VideoEvent ev;
    {
      Guard g(Lock());
      ThreadInput& in = Input(self);
      ev = in.raw.front();
      in.raw.pop_front();
    }
    MSG m;
    if (Convert(ev, &m)) {
      Guard g(Lock());
      Input(self).ready.push_front(m);
    }
  }
  return SynthesizePaint(msg, filter);
}

bool SaverOfferDue() {
  auto* be = Backend();
  if (!be) return false;
  Guard g(Lock());
  if (g_saverOffered && be->Now() - g_lastSaverOffer < kSaverOfferInterval) return false;
  HWND fg = GetForegroundWindow();
  return !fg || GetWindowThreadProcessId(fg, nullptr) == GetCurrentThreadId();
}

// Offers SC_SCREENSAVE to the foreground window; the OS screen saver is held off
// while the window swallows it (its DefWindowProc never sees it).
void OfferScreenSaver() {
  if (!SaverOfferDue()) return;
  auto* be = Backend();
  HWND fg = GetForegroundWindow();
  {
    Guard g(Lock());
    g_saverOffered = true;
    g_lastSaverOffer = be->Now();
  }
  bool swallowed = false;
  if (fg) {
    t_screenSaveReachedDefault = false;
    Send(fg, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
    swallowed = !t_screenSaveReachedDefault;
  }
  be->InhibitScreenSaver(swallowed);
}

void Pump() {
  auto* be = Backend();
  if (!be) return;
  DWORD self = GetCurrentThreadId();
  if (self == g_pollThread) {
    backend::VideoEvent ev;
    while (be->PollEvent(&ev)) RouteEvent(ev);
  }
  bool moving;
  {
    Guard g(Lock());
    moving = Input(self).moving != nullptr;
  }
  if (moving || SaverOfferDue()) miniwin::base::MarkSynthesizedWork(self);
  PresentDirtyFrames(self);
}

}  // namespace

ThreadInput& Input(DWORD thread) { return g_input[thread]; }
HWND& Foreground() { return g_foreground; }

void RouteEvent(const backend::VideoEvent& ev) {
  Guard g(Lock());
  Wnd* w = FindByOs(ev.window);
  if (!w) return;
  Input(w->thread).raw.push_back(ev);
  miniwin::base::MarkSynthesizedWork(w->thread);
}

void EnsurePump() {
  DWORD self = GetCurrentThreadId();
  {
    Guard g(Lock());
    if (!g_pollThread) g_pollThread = self;
    if (Input(self).pumpInstalled) return;
    Input(self).pumpInstalled = true;
  }
  miniwin::base::InputPump p;
  p.pump = Pump;
  p.maxSleepMs = 10;
  p.synthesize = Synthesize;
  // The thread that polls sleeps in the backend, which wakes on OS input: an idle
  // program then costs no CPU, where polling every 10 ms cost a few tenths of a
  // percent of a core. Other threads get their input from it and sleep on their
  // queues.
  p.wait = [](DWORD ms) {
    auto* be = Backend();
    if (!be || GetCurrentThreadId() != g_pollThread) return false;
    {
      std::lock_guard lk(g_wakeLock);
      if (std::exchange(g_wakePending, false)) return true;
      g_waitingBackend = be;
    }
    const bool waited = be->WaitForEvent(ms);
    std::lock_guard lk(g_wakeLock);
    g_waitingBackend = nullptr;
    return waited;
  };
  p.wake = [] {
    std::lock_guard lk(g_wakeLock);
    if (g_waitingBackend) g_waitingBackend->WakeWaiter();
    else g_wakePending = true;
  };
  miniwin::base::SetThreadInputPump(std::move(p));
}

void StartMove(HWND top, POINT screen) {
  Guard g(Lock());
  Wnd* w = Find(top);
  if (!w || w->parent) return;
  ThreadInput& in = Input(w->thread);
  in.moving = top;
  in.grab = POINT{screen.x - w->rect.left, screen.y - w->rect.top};
  in.lastPointer = screen;
  if (Backend()) {
    // The grab point as the OS reported the press: the screen point of the press
    // was derived from a window position that lags behind while a window manager
    // places the window, and a grab off by that much makes the window jump on the
    // first step.
    if (POINT local; Backend()->LastPressInWindow(w->os, &local)) {
      in.grab = local;
      in.lastPointer = POINT{-100000, -100000};  // the first step places it by the OS's truth
    }
    Backend()->CapturePointer(w->os, true);
  }
}

bool IsMoving(HWND top) {
  Guard g(Lock());
  for (auto& [t, in] : g_input)
    if (in.moving == top) return true;
  return false;
}

void ForgetWindow(HWND hwnd) {
  Guard g(Lock());
  for (auto& [t, in] : g_input) {
    if (in.capture == hwnd) in.capture = nullptr;
    if (in.focus == hwnd) in.focus = nullptr;
    if (in.moving == hwnd) in.moving = nullptr;
    std::erase_if(in.ready, [&](const MSG& m) { return m.hwnd == hwnd; });
  }
  if (g_foreground == hwnd) g_foreground = nullptr;
}

void NoteDefaultScreenSave() { t_screenSaveReachedDefault = true; }

void OfferScreenSaverSoon() {
  Guard g(Lock());
  g_saverOffered = false;
}

}  // namespace miniwin::user::detail

using namespace miniwin::user::detail;

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
}

BOOL GetCursorPos(POINT* pt) {
  if (!pt || !Backend()) return FALSE;
  *pt = Backend()->PointerPosition();
  return TRUE;
}

// The state of a key as of the last input message taken: the high bit when held.
SHORT GetKeyState(int vk) {
  Guard g(Lock());
  bool down = false;
  switch (vk) {
    case VK_SHIFT: down = g_mods & miniwin::backend::kModShift; break;
    case VK_CONTROL: down = g_mods & miniwin::backend::kModCtrl; break;
    case VK_MENU: down = g_mods & miniwin::backend::kModAlt; break;
    case VK_LBUTTON: down = g_buttons & miniwin::backend::kButtonLeft; break;
    case VK_RBUTTON: down = g_buttons & miniwin::backend::kButtonRight; break;
    default: break;
  }
  return down ? static_cast<SHORT>(0x8000) : 0;
}
SHORT GetAsyncKeyState(int vk) { return GetKeyState(vk); }
UINT GetDoubleClickTime() { return 500; }

BOOL TranslateMessage(const MSG* msg) { return msg && (msg->message == WM_KEYDOWN) ? TRUE : FALSE; }

LRESULT SendNotifyMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (GetWindowThreadProcessId(hWnd, nullptr) == GetCurrentThreadId()) return SendMessage(hWnd, msg, wParam, lParam);
  return PostMessage(hWnd, msg, wParam, lParam);
}
