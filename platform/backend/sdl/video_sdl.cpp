// Top-level windows over SDL2 on X11. Caption-less windows are placed, moved and
// maximised by us (no window manager is needed for any of it); the taskbar hint and
// the screen-saver suspension go to the X server directly, where SDL has no call.
#include "platform/backend/sdl/saver_dbus.h"
#include "platform/backend/video.h"
#include "platform/base/text.h"

#include <algorithm>
#include <cerrno>  // program_invocation_short_name
#include <deque>
#include <map>
#include <vector>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace miniwin::backend {
namespace {

// Xlib's handler for errors the X server reports, as SDL left it (it ends the
// program), and ours in front of it.
XErrorHandler g_nextXErrorHandler = nullptr;

// A request about a window or drawable that another client destroyed meanwhile
// fails with BadWindow or BadDrawable, and the error arrives whenever the reply is
// read, from SDL's own requests too. A window manager that re-frames our window as
// it is maximised or kept on top makes exactly that race, and ending the program
// for it would lose the user's work: such errors are passed over. Any other error
// goes on to the handler that was there before.
int PassOverGoneWindows(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  return g_nextXErrorHandler ? g_nextXErrorHandler(display, error) : 0;
}

unsigned Mods(Uint16 m) {
  unsigned r = 0;
  if (m & KMOD_SHIFT) r |= kModShift;
  if (m & KMOD_CTRL) r |= kModCtrl;
  if (m & KMOD_ALT) r |= kModAlt;
  return r;
}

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
    default: return 0;
  }
}

// One UTF-32 character per text event is enough for typed keys; longer input
// (an input method's composed string) is delivered character by character.
void DecodeUtf8(const char* s, std::u32string& out) {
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

class SdlVideo final : public VideoBackend {
 public:
  struct SentRequest {
    POINT value;
    Uint32 at;  // SDL_GetTicks() when it was asked for
  };
  // How long an unconfirmed request is waited for: far longer than any window
  // manager takes to answer, far shorter than a person takes to move a window.
  static constexpr Uint32 kRequestLifetimeMs = 2000;

  struct Win {
    SDL_Window* window = nullptr;
    bool maximized = false;
    RECT restored{};
    bool taskbar = true;
    // Positions and sizes we asked for and the OS has not confirmed yet: their
    // confirmations are not news to the window layer. A request the OS never
    // confirms (a window manager may refuse it) expires, so that a later move of
    // the user's to the same place is still reported.
    std::deque<SentRequest> sentPositions;
    std::deque<SentRequest> sentSizes;
    unsigned long focusBefore = 0;  // a pop-up: the X window that had the keyboard before it showed
    // Where the last button press landed in the window, as the X server reported it.
    POINT lastPress{};
    bool pressed = false;
  };

  ~SdlVideo() override {
    for (auto& [id, w] : windows_) SDL_DestroyWindow(w.window);
    if (saverDisplay_) XCloseDisplay(saverDisplay_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool Init(std::string* error) {
    // We decide when the screen saver may run (InhibitScreenSaver); SDL would hold
    // it off for good.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Frames are drawn in memory and copied to the window through the X server's own
    // image calls. Left to itself, SDL's first SDL_GetWindowSurface would present
    // through an OpenGL texture instead, and to get one it destroys the X window and
    // makes a new one: at the position SDL last heard of from the X server, not the
    // one we set since (a dialog placed before it is first shown would jump back to
    // its creation position), and without the state hints we set on the old window.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    // Signals end the program as they would without SDL.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // X11 only (XWayland on Wayland desktops): caption-less windows place
    // themselves there, and the window-manager hints are X11 ones.
    if (!SDL_getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      *error = SDL_GetError();
      return false;
    }
    if (XErrorHandler previous = XSetErrorHandler(&PassOverGoneWindows); previous != &PassOverGoneWindows)
      g_nextXErrorHandler = previous;
    saverDisplay_ = XOpenDisplay(nullptr);
    // The desktop's scale, read once as GTK and Qt programs read it: Xft.dpi from
    // the X resources (RESOURCE_MANAGER on the root window, as xrdb sets it) and
    // the scale variables of the environment.
    const char* resources = saverDisplay_ ? XResourceManagerString(saverDisplay_) : nullptr;
    scale_ = DesktopScale(XftDpiFromResources(resources), SDL_getenv("GDK_SCALE"), SDL_getenv("QT_SCALE_FACTOR"),
                          SDL_getenv("MINIWIN_SCALE"));
    return true;
  }

  const char* Name() const override { return "sdl"; }
  int Scale() const override { return scale_; }

  OsWindowId Create(const RECT& r, WindowFlags flags) override {
    Uint32 f = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
    if (flags.topmost) f |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (!flags.taskbar) f |= SDL_WINDOW_SKIP_TASKBAR;
    if (flags.popup) f |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP;
    SDL_Window* w = SDL_CreateWindow("", r.left, r.top, std::max<int>(1, r.right - r.left),
                                     std::max<int>(1, r.bottom - r.top), f);
    if (!w) return 0;
    OsWindowId id = SDL_GetWindowID(w);
    windows_[id] = Win{w, false, r, flags.taskbar, {}, {}};
    return id;
  }

  void Destroy(OsWindowId id) override {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    ReturnFocus(&it->second);
    SDL_DestroyWindow(it->second.window);
    windows_.erase(it);
  }

  void Show(OsWindowId id, bool visible) override {
    Win* w = Get(id);
    if (!w) return;
    if (visible) {
      // Without a window manager SDL gives every window it maps the keyboard, and
      // the keyboard goes nowhere once that window is gone: a pop-up (an open list,
      // a tip) hands it straight back to the window that had it.
      const bool popup = (SDL_GetWindowFlags(w->window) & SDL_WINDOW_POPUP_MENU) != 0;
      SDL_SysWMinfo info;
      SDL_VERSION(&info.version);
      Display* d = nullptr;
      Window before = 0;
      int revert = 0;
      if (popup && SDL_GetWindowWMInfo(w->window, &info) && info.subsystem == SDL_SYSWM_X11) {
        d = info.info.x11.display;
        XGetInputFocus(d, &before, &revert);
        w->focusBefore = before;
      }
      SDL_ShowWindow(w->window);
      if (d && before != None && before != PointerRoot) {
        Window now = 0;
        XGetInputFocus(d, &now, &revert);
        if (now != before) XSetInputFocus(d, before, RevertToParent, CurrentTime);
        XFlush(d);
      }
      // A window manager forgets the hints of a window it saw withdrawn; say them
      // again now that it is mapped.
      ApplyState(w, "_NET_WM_STATE_ABOVE", (SDL_GetWindowFlags(w->window) & SDL_WINDOW_ALWAYS_ON_TOP) != 0);
      ApplyTaskbar(w);
      // Some window managers place a window on mapping; put it back where we want it.
      RECT r = w->maximized ? ScreenRect() : w->restored;
      Place(w, r.left, r.top, r.right - r.left, r.bottom - r.top);
      // Pop-ups are mapped on top already; raising would ask for the focus.
      if (!(SDL_GetWindowFlags(w->window) & SDL_WINDOW_POPUP_MENU)) SDL_RaiseWindow(w->window);
    } else {
      ReturnFocus(w);
      SDL_HideWindow(w->window);
    }
  }

  // A pop-up going away while it holds the X keyboard focus gives it back.
  void ReturnFocus(Win* w) {
    if (!w->focusBefore) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w->window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* d = info.info.x11.display;
    Window now = 0;
    int revert = 0;
    XGetInputFocus(d, &now, &revert);
    if (now == info.info.x11.window) XSetInputFocus(d, w->focusBefore, RevertToParent, CurrentTime);
    XFlush(d);
  }

  void SetRect(OsWindowId id, const RECT& r) override {
    Win* w = Get(id);
    if (!w) return;
    Place(w, r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (!w->maximized) w->restored = r;
  }

  RECT GetRect(OsWindowId id) override {
    Win* w = Get(id);
    if (!w) return {};
    int x, y, cx, cy;
    SDL_GetWindowPosition(w->window, &x, &y);
    SDL_GetWindowSize(w->window, &cx, &cy);
    return RECT{x, y, x + cx, y + cy};
  }

  // Maximising a caption-less window is done by sizing it to the work area: it then
  // behaves the same under every window manager and under none.
  void Maximize(OsWindowId id) override {
    Win* w = Get(id);
    if (!w || w->maximized) return;
    w->restored = GetRect(id);
    w->maximized = true;
    RECT s = ScreenRect();
    Place(w, s.left, s.top, s.right - s.left, s.bottom - s.top);
  }

  void Restore(OsWindowId id) override {
    Win* w = Get(id);
    if (!w || !w->maximized) return;
    w->maximized = false;
    Place(w, w->restored.left, w->restored.top, w->restored.right - w->restored.left,
          w->restored.bottom - w->restored.top);
  }

  bool IsMaximized(OsWindowId id) override {
    Win* w = Get(id);
    return w && w->maximized;
  }

  void SetTopmost(OsWindowId id, bool topmost) override {
    Win* w = Get(id);
    if (!w) return;
    SDL_SetWindowAlwaysOnTop(w->window, topmost ? SDL_TRUE : SDL_FALSE);
    // SDL rewrites the whole state property of a hidden window from its own flags,
    // which know nothing of a taskbar change made since creation.
    ApplyTaskbar(w);
  }

  // _NET_WM_STATE_SKIP_TASKBAR: a client message to the root window while the
  // window is mapped, the property itself while it is not (the window manager reads
  // it when the window is mapped).
  void SetTaskbar(OsWindowId id, bool shown) override {
    Win* w = Get(id);
    if (!w || w->taskbar == shown) return;
    w->taskbar = shown;
    ApplyTaskbar(w);
  }

  void ApplyTaskbar(Win* w) { ApplyState(w, "_NET_WM_STATE_SKIP_TASKBAR", !w->taskbar); }

  // One _NET_WM_STATE hint: a client message to the root window while the window
  // is mapped (the window manager keeps the property then), the property itself
  // while it is not (read when the window is mapped).
  void ApplyState(Win* w, const char* atomName, bool on) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w->window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* d = info.info.x11.display;
    Window xw = info.info.x11.window;
    Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    Atom hint = XInternAtom(d, atomName, False);
    if (SDL_GetWindowFlags(w->window) & SDL_WINDOW_SHOWN) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = xw;
      ev.xclient.message_type = state;
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = on ? 1 : 0;  // add : remove
      ev.xclient.data.l[1] = static_cast<long>(hint);
      ev.xclient.data.l[3] = 1;
      XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    } else {
      Atom type;
      int format;
      unsigned long count = 0, after;
      unsigned char* data = nullptr;
      std::vector<Atom> atoms;
      if (XGetWindowProperty(d, xw, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
              Success && data) {
        auto* a = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
          if (a[i] != hint) atoms.push_back(a[i]);
        XFree(data);
      }
      if (on) atoms.push_back(hint);
      XChangeProperty(d, xw, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()),
                      static_cast<int>(atoms.size()));
    }
    XFlush(d);
  }

  // Brings the window to the front with the keyboard. A window manager does that
  // on SDL's request; without one nobody does, and after a message box or any other
  // window that had the keyboard goes away the keyboard would go nowhere: the
  // window takes it itself.
  void Raise(OsWindowId id) override {
    Win* w = Get(id);
    if (!w) return;
    SDL_RaiseWindow(w->window);
    const Uint32 flags = SDL_GetWindowFlags(w->window);
    if (!(flags & SDL_WINDOW_SHOWN) || (flags & SDL_WINDOW_POPUP_MENU) || WindowManagerRunning()) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w->window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) ||
        attributes.map_state != IsViewable)
      return;
    XSetInputFocus(info.info.x11.display, info.info.x11.window, RevertToParent, CurrentTime);
    XFlush(info.info.x11.display);
  }

  // True when a window manager that follows the desktop conventions runs: the root
  // window names its check window, and that window names itself.
  bool WindowManagerRunning() {
    if (!saverDisplay_) return false;
    Atom check = XInternAtom(saverDisplay_, "_NET_SUPPORTING_WM_CHECK", False);
    auto read = [&](Window from) -> Window {
      Atom type;
      int format;
      unsigned long count = 0, after;
      unsigned char* data = nullptr;
      Window found = 0;
      if (XGetWindowProperty(saverDisplay_, from, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                             &data) == Success && data) {
        if (count == 1 && format == 32) found = *reinterpret_cast<Window*>(data);
        XFree(data);
      }
      return found;
    };
    Window wm = read(DefaultRootWindow(saverDisplay_));
    if (!wm) return false;
    // A window manager that has gone leaves a check window that no longer names
    // itself, or none at all: reading a missing window fails, quietly.
    XSync(saverDisplay_, False);
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const bool alive = read(wm) == wm;
    XSync(saverDisplay_, False);
    XSetErrorHandler(previous);
    return alive;
  }

  void SetTitle(OsWindowId id, const std::u16string& title) override {
    if (Win* w = Get(id)) SDL_SetWindowTitle(w->window, miniwin::ToUtf8(title).c_str());
  }

  // SDL takes one icon: the size nearest the title bar's at the desktop's scale.
  // On X11 every size then goes into _NET_WM_ICON, which holds a list of images
  // (width, height, pixels), so that docks and switchers take a large one.
  void SetIcon(OsWindowId id, const std::vector<FrameView>& sizes) override {
    Win* w = Get(id);
    if (!w || sizes.empty()) return;
    const FrameView& one = sizes[PickWindowIcon(sizes, scale_)];
    if (!one.pixels) return;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(one.pixels), one.width,
                                                        one.height, 32, one.stride * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return;
    SDL_SetWindowIcon(w->window, s);
    SDL_FreeSurface(s);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sizes.size() < 2 || !SDL_GetWindowWMInfo(w->window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // Format-32 properties travel as longs, one per pixel or dimension.
    std::vector<unsigned long> data;
    for (const FrameView& f : sizes) {
      if (!f.pixels || f.width <= 0 || f.height <= 0) continue;
      data.push_back(static_cast<unsigned long>(f.width));
      data.push_back(static_cast<unsigned long>(f.height));
      for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) data.push_back(f.pixels[static_cast<std::size_t>(y) * f.stride + x]);
    }
    Display* d = info.info.x11.display;
    XChangeProperty(d, info.info.x11.window, XInternAtom(d, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    XFlush(d);
  }

  void Present(OsWindowId id, const FrameView& f) override {
    Win* w = Get(id);
    if (!w) return;
    SDL_Surface* dst = SDL_GetWindowSurface(w->window);
    if (!dst) return;
    int cw = std::min(f.width, dst->w), ch = std::min(f.height, dst->h);
    if (cw > 0 && ch > 0) {
      SDL_LockSurface(dst);
      SDL_ConvertPixels(cw, ch, SDL_PIXELFORMAT_ARGB8888, f.pixels, f.stride * 4, dst->format->format, dst->pixels,
                        dst->pitch);
      SDL_UnlockSurface(dst);
    }
    SDL_UpdateWindowSurface(w->window);
  }

  void CapturePointer(OsWindowId, bool on) override { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

  // Read from the X server: SDL's global mouse state can be stale while a window
  // follows the pointer.
  POINT PointerPosition() override {
    if (saverDisplay_) {
      Window root, child;
      int rx, ry, wx, wy;
      unsigned mask;
      if (XQueryPointer(saverDisplay_, DefaultRootWindow(saverDisplay_), &root, &child, &rx, &ry, &wx, &wy, &mask))
        return POINT{rx, ry};
    }
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    return POINT{x, y};
  }

  bool LastPressInWindow(OsWindowId id, POINT* p) override {
    Win* w = Get(id);
    if (!w || !w->pressed) return false;
    *p = w->lastPress;
    return true;
  }

  RECT ScreenRect() override {
    SDL_Rect r{0, 0, 1024, 768};
    if (SDL_GetDisplayUsableBounds(0, &r) != 0) SDL_GetDisplayBounds(0, &r);
    return RECT{r.x, r.y, r.x + r.w, r.y + r.h};
  }

  std::vector<RECT> ScreenRects() override {
    std::vector<RECT> screens;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
      SDL_Rect r{};
      if (SDL_GetDisplayBounds(i, &r) == 0 && r.w > 0 && r.h > 0) screens.push_back(RECT{r.x, r.y, r.x + r.w, r.y + r.h});
    }
    if (screens.empty()) screens.push_back(ScreenRect());
    return screens;
  }

  bool PollEvent(VideoEvent* ev) override {
    if (!pendingText_.empty()) {
      *ev = textEvent_;
      ev->ch = pendingText_.front();
      pendingText_.erase(pendingText_.begin());
      return true;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (Translate(e, ev)) return true;
    }
    return false;
  }

  // The desktop's CLIPBOARD selection. SDL owns it for the process and answers
  // other programs' requests while events are polled.
  bool HasDesktopClipboard() const override { return true; }

  bool GetClipboardText(std::string* text) override {
    if (!SDL_HasClipboardText()) return false;
    char* got = SDL_GetClipboardText();
    if (!got) return false;
    *text = got;
    SDL_free(got);
    return true;
  }

  bool SetClipboardText(const std::string& text) override { return SDL_SetClipboardText(text.c_str()) == 0; }

  // Holds the X server's own screen saver off through the extension's suspension
  // on a connection of our own. SDL's switch is not used: once it has held the
  // saver off (SDL 2.26, XScreenSaverSuspend on SDL's connection), its release does
  // not let the saver run again. The server drops a client's suspension when the
  // client's connection closes, so the saver is released however the program ends.
  // The desktop's own saver and locker, which listen on the session bus, are asked
  // as well (and released on the same calls, and when the backend closes).
  void InhibitScreenSaver(bool inhibit) override {
    if (inhibit == inhibited_) return;
    inhibited_ = inhibit;
    if (saverDisplay_) {
      XScreenSaverSuspend(saverDisplay_, inhibit ? True : False);
      XFlush(saverDisplay_);
    }
    sessionSaver_.Set(inhibit);
  }
  bool ScreenSaverInhibited() const override { return inhibited_; }

  DWORD Now() override { return SDL_GetTicks(); }

 private:
  Win* Get(OsWindowId id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : &it->second;
  }

  void Place(Win* w, int x, int y, int cx, int cy) {
    auto remember = [](std::deque<SentRequest>& q, POINT p) {
      q.push_back(SentRequest{p, SDL_GetTicks()});
      if (q.size() > 64) q.pop_front();
    };
    int ox, oy, ocx, ocy;
    SDL_GetWindowPosition(w->window, &ox, &oy);
    SDL_GetWindowSize(w->window, &ocx, &ocy);
    if (ox != x || oy != y) remember(w->sentPositions, POINT{x, y});
    if (ocx != cx || ocy != cy) remember(w->sentSizes, POINT{cx, cy});
    SDL_SetWindowPosition(w->window, x, y);
    SDL_SetWindowSize(w->window, std::max(1, cx), std::max(1, cy));
  }

  // True when p confirms one of our own requests (which, and all before it, are
  // then forgotten).
  static bool Confirms(std::deque<SentRequest>& q, POINT p) {
    const Uint32 now = SDL_GetTicks();
    while (!q.empty() && now - q.front().at > kRequestLifetimeMs) q.pop_front();
    auto it = std::find_if(q.begin(), q.end(), [p](const SentRequest& r) { return r.value == p; });
    if (it == q.end()) return false;
    q.erase(q.begin(), it + 1);
    return true;
  }

  POINT ToScreen(Uint32 windowId, int x, int y) {
    Win* w = Get(windowId);
    if (!w) return POINT{x, y};
    int wx, wy;
    SDL_GetWindowPosition(w->window, &wx, &wy);
    return POINT{wx + x, wy + y};
  }

  bool Translate(const SDL_Event& e, VideoEvent* ev) {
    using K = VideoEvent::Kind;
    *ev = VideoEvent{};
    switch (e.type) {
      case SDL_MOUSEMOTION:
        if (!Get(e.motion.windowID)) return false;
        ev->kind = K::PointerMove;
        ev->window = e.motion.windowID;
        ev->pos = ToScreen(e.motion.windowID, e.motion.x, e.motion.y);
        ev->buttons = Buttons(e.motion.state);
        ev->mods = Mods(static_cast<Uint16>(SDL_GetModState()));
        return true;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (!Get(e.button.windowID) || !Button(e.button.button)) return false;
        ev->kind = e.type == SDL_MOUSEBUTTONDOWN ? K::ButtonDown : K::ButtonUp;
        ev->window = e.button.windowID;
        if (e.type == SDL_MOUSEBUTTONDOWN) {
          Win* w = Get(e.button.windowID);
          w->lastPress = POINT{e.button.x, e.button.y};
          w->pressed = true;
        }
        ev->pos = ToScreen(e.button.windowID, e.button.x, e.button.y);
        ev->button = Button(e.button.button);
        ev->clicks = e.button.clicks;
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
            if (Confirms(Get(ev->window)->sentPositions, POINT{e.window.data1, e.window.data2})) return false;
            ev->kind = K::Moved;
            ev->rect = GetRect(ev->window);
            return true;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (Confirms(Get(ev->window)->sentSizes, POINT{e.window.data1, e.window.data2})) return false;
            ev->kind = K::Resized;
            ev->rect = GetRect(ev->window);
            return true;
          case SDL_WINDOWEVENT_EXPOSED: ev->kind = K::Exposed; return true;
          case SDL_WINDOWEVENT_FOCUS_GAINED: ev->kind = K::FocusGained; return true;
          case SDL_WINDOWEVENT_FOCUS_LOST: ev->kind = K::FocusLost; return true;
          default: return false;
        }
      }
      default:
        return false;
    }
  }

  std::map<OsWindowId, Win> windows_;
  Display* saverDisplay_ = nullptr;
  SessionSaverInhibitor sessionSaver_{program_invocation_short_name};
  int scale_ = 1;
  bool inhibited_ = false;
  VideoEvent textEvent_;
  std::u32string pendingText_;
};

}  // namespace

std::unique_ptr<VideoBackend> CreateSdlVideo(std::string* error) {
  auto v = std::make_unique<SdlVideo>();
  std::string err;
  if (!v->Init(&err)) {
    const char* display = SDL_getenv("DISPLAY");
    if (error) *error = (!display || !*display) ? "no X11 display (DISPLAY is not set)" : err.empty() ? "no display" : err;
    return nullptr;
  }
  return v;
}

}  // namespace miniwin::backend
