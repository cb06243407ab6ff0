// The SDL video backend's input: SDL's events turned into the window layer's, with
// screen coordinates, virtual-key codes, and our own moves and sizes filtered out.
#include "platform/backend/sdl/video_sdl_internal.h"

#include <algorithm>

namespace miniwin::backend::sdl_video {
namespace {

unsigned Mods(Uint16 m) {
  unsigned r = 0;
  if (m & KMOD_SHIFT) r |= kModShift;
  if (m & KMOD_CTRL) r |= kModCtrl;
  if (m & KMOD_ALT) r |= kModAlt;
  return r;
}

// Any button other than left, right and middle maps to 0, which Translate takes as a reason to
// drop the event.
unsigned Button(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return kButtonLeft;
    case SDL_BUTTON_RIGHT: return kButtonRight;
    case SDL_BUTTON_MIDDLE: return kButtonMiddle;
    default: return 0;
  }
}

unsigned Buttons(Uint32 state) {
  unsigned r = 0;
  if (state & SDL_BUTTON_LMASK) r |= kButtonLeft;
  if (state & SDL_BUTTON_RMASK) r |= kButtonRight;
  if (state & SDL_BUTTON_MMASK) r |= kButtonMiddle;
  return r;
}

// SDL key codes to the virtual-key codes the window layer speaks.
unsigned VirtualKey(SDL_Keycode k) {
  // SDL's letter keycodes are the lowercase letters in order, so SDLK_c gives 'A' + 2 = 'C'; F1 to
  // F12 map onto 0x70 to 0x7B the same way.
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + static_cast<unsigned>(k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return '0' + static_cast<unsigned>(k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12) return 0x70 + static_cast<unsigned>(k - SDLK_F1);
  switch (k) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return 0x0D;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_TAB: return 0x09;
    case SDLK_SPACE: return 0x20;
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_DELETE: return 0x2E;
    case SDLK_INSERT: return 0x2D;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_HOME: return 0x24;
    case SDLK_END: return 0x23;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 0x10;
    case SDLK_LCTRL: case SDLK_RCTRL: return 0x11;
    case SDLK_LALT: case SDLK_RALT: return 0x12;
    // A key mapped to 0 is not reported: Translate returns false for it.
    default: return 0;
  }
}

// One UTF-32 character per text event is enough for typed keys; longer input
// (an input method's composed string) is delivered character by character.
void DecodeUtf8(const char* s, std::u32string& out) {
  // Each lead byte sets how many continuation bytes follow and loses its prefix bits; the loop
  // stops early at a byte that is not a continuation, which then starts the next character. For
  // example, 0xC3 0xA9 gives extra 1, c = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    char32_t c = *p;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
    ++p;
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p) c = (c << 6) | (*p & 0x3F);
    out.push_back(c);
  }
}

}  // namespace

// The window id is unused because SDL_CaptureMouse takes none.
void SdlVideo::CapturePointer(OsWindowId, bool on) {
  SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

// The point is in window coordinates, as Translate stored it before converting to screen ones.
bool SdlVideo::LastPressInWindow(OsWindowId id, POINT* p) {
  Win* w = Get(id);
  if (!w || !w->pressed) return false;
  *p = w->lastPress;
  return true;
}

bool SdlVideo::PollEvent(VideoEvent* ev) {
  // Characters left over from one multi-character text event are handed out one per call, before
  // SDL's queue is read again, so typed order is kept.
  if (!pendingText_.empty()) {
    *ev = textEvent_;
    ev->ch = pendingText_.front();
    pendingText_.erase(pendingText_.begin());
    return true;
  }
  SDL_Event e;
  // Events Translate rejects, such as the wake event or events for windows we do not own, are
  // skipped, so one call yields at most one event.
  while (SDL_PollEvent(&e)) {
    if (Translate(e, ev)) return true;
  }
  return false;
}

bool SdlVideo::WaitForEvent(DWORD ms) {
  // Without a window SDL has nothing to send its wake-up to and polls every
  // millisecond instead: the caller's own short sleeps cost less.
  if (windows_.empty() || wakeEvent_ == 0) return false;
  if (!pendingText_.empty()) return true;
  // A DWORD timeout may not fit in an int, so it is capped at 1 << 30 ms before the cast;
  // returning true tells the caller the wait was done here.
  SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<DWORD>(ms, 1u << 30)));
  return true;
}

void SdlVideo::WakeWaiter() {
  // Any event pushed into SDL's queue ends its wait; this one translates to nothing
  // and is dropped by the next poll.
  if (wakeEvent_ == 0) return;
  SDL_Event e{};
  // wakeEvent_ is read through load(), and SDL_PushEvent may be called from another thread.
  e.type = wakeEvent_.load();
  SDL_PushEvent(&e);
}

// True when p confirms one of our own requests (which, and all before it, are
// then forgotten).
bool SdlVideo::Confirms(std::deque<SentRequest>& q, POINT p) {
  // Requests older than kRequestLifetimeMs go first; the unsigned subtraction stays right across a
  // tick wrap. With queued (10,10), (20,20), (30,30) and p = (20,20), the first two are erased and
  // true is returned.
  const Uint32 now = SDL_GetTicks();
  while (!q.empty() && now - q.front().at > kRequestLifetimeMs) q.pop_front();
  auto it = std::find_if(q.begin(), q.end(), [p](const SentRequest& r) { return r.value == p; });
  if (it == q.end()) return false;
  q.erase(q.begin(), it + 1);
  return true;
}

// For an unknown window the coordinates come back unchanged.
POINT SdlVideo::ToScreen(Uint32 windowId, int x, int y) {
  Win* w = Get(windowId);
  if (!w) return POINT{x, y};
  int wx, wy;
  SDL_GetWindowPosition(w->window, &wx, &wy);
  return POINT{wx + x, wy + y};
}

bool SdlVideo::Translate(const SDL_Event& e, VideoEvent* ev) {
  using K = VideoEvent::Kind;
  *ev = VideoEvent{};
  switch (e.type) {
    case SDL_MOUSEMOTION:
      if (!Get(e.motion.windowID)) return false;
      ev->kind = K::PointerMove;
      ev->window = e.motion.windowID;
      ev->pos = ToScreen(e.motion.windowID, e.motion.x, e.motion.y);
      ev->buttons = Buttons(e.motion.state);
      // The modifier state is read now, not as it was when the motion happened.
      ev->mods = Mods(static_cast<Uint16>(SDL_GetModState()));
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (!Get(e.button.windowID) || !Button(e.button.button)) return false;
      ev->kind = e.type == SDL_MOUSEBUTTONDOWN ? K::ButtonDown : K::ButtonUp;
      ev->window = e.button.windowID;
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        Win* w = Get(e.button.windowID);
        // Recorded before ToScreen, so lastPress stays window-relative.
        w->lastPress = POINT{e.button.x, e.button.y};
        w->pressed = true;
      }
      ev->pos = ToScreen(e.button.windowID, e.button.x, e.button.y);
      ev->button = Button(e.button.button);
      ev->clicks = e.button.clicks;
      // The held-button mask comes from SDL's current state, so it already reflects this press or
      // release.
      ev->buttons = Buttons(SDL_GetMouseState(nullptr, nullptr));
      ev->mods = Mods(static_cast<Uint16>(SDL_GetModState()));
      return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (!Get(e.key.windowID)) return false;
      ev->kind = e.type == SDL_KEYDOWN ? K::KeyDown : K::KeyUp;
      ev->window = e.key.windowID;
      ev->key = VirtualKey(e.key.keysym.sym);
      ev->mods = Mods(e.key.keysym.mod);
      return ev->key != 0;
    case SDL_TEXTINPUT: {
      if (!Get(e.text.windowID)) return false;
      std::u32string chars;
      DecodeUtf8(e.text.text, chars);
      if (chars.empty()) return false;
      // Kept as the template that PollEvent copies for each queued character.
      textEvent_ = VideoEvent{};
      textEvent_.kind = K::Text;
      textEvent_.window = e.text.windowID;
      *ev = textEvent_;
      ev->ch = chars[0];
      pendingText_.assign(chars.begin() + 1, chars.end());
      return true;
    }
    case SDL_WINDOWEVENT: {
      if (!Get(e.window.windowID)) return false;
      ev->window = e.window.windowID;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: ev->kind = K::CloseRequest; return true;
        case SDL_WINDOWEVENT_MOVED:
          // A move matching one of our own Place requests is swallowed, so the window layer never
          // sees its own moves echoed back.
          if (Confirms(Get(ev->window)->sentPositions, POINT{e.window.data1, e.window.data2})) return false;
          ev->kind = K::Moved;
          ev->rect = GetRect(ev->window);
          return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // Here data1 and data2 are the new width and height, matched against the sizes Place
          // sent.
          if (Confirms(Get(ev->window)->sentSizes, POINT{e.window.data1, e.window.data2})) return false;
          ev->kind = K::Resized;
          ev->rect = GetRect(ev->window);
          return true;
        case SDL_WINDOWEVENT_EXPOSED: ev->kind = K::Exposed; return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED: ev->kind = K::FocusGained; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: ev->kind = K::FocusLost; return true;
        // Every other window event is dropped.
        default: return false;
      }
    }
    default:
      return false;
  }
}

}  // namespace miniwin::backend::sdl_video
