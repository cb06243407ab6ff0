// Top-level windows over SDL2 on X11. Caption-less windows are placed, moved and
// maximised by us (no window manager is needed for any of it); the taskbar hint and
// the screen-saver suspension go to the X server directly, where SDL has no call.
// This file starts the backend and keeps the windows and their surfaces; the
// class's other members are defined by concern beside it (video_sdl_internal.h).
#include "platform/backend/sdl/video_sdl_internal.h"
#include "platform/base/text.h"

#include <algorithm>

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace miniwin::backend {
namespace sdl_video {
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

}  // namespace

SdlVideo::~SdlVideo() {
  for (auto& [id, w] : windows_) SDL_DestroyWindow(w.window);
  if (saverDisplay_) XCloseDisplay(saverDisplay_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SdlVideo::Init(std::string* error) {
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
  if (const Uint32 type = SDL_RegisterEvents(1); type != static_cast<Uint32>(-1)) wakeEvent_ = type;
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

OsWindowId SdlVideo::Create(const RECT& r, WindowFlags flags) {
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

void SdlVideo::Destroy(OsWindowId id) {
  auto it = windows_.find(id);
  if (it == windows_.end()) return;
  ReturnFocus(&it->second);
  SDL_DestroyWindow(it->second.window);
  windows_.erase(it);
}

void SdlVideo::Show(OsWindowId id, bool visible) {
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

void SdlVideo::SetRect(OsWindowId id, const RECT& r) {
  Win* w = Get(id);
  if (!w) return;
  Place(w, r.left, r.top, r.right - r.left, r.bottom - r.top);
  if (!w->maximized) w->restored = r;
}

RECT SdlVideo::GetRect(OsWindowId id) {
  Win* w = Get(id);
  if (!w) return {};
  int x, y, cx, cy;
  SDL_GetWindowPosition(w->window, &x, &y);
  SDL_GetWindowSize(w->window, &cx, &cy);
  return RECT{x, y, x + cx, y + cy};
}

// Maximising a caption-less window is done by sizing it to the work area: it then
// behaves the same under every window manager and under none.
void SdlVideo::Maximize(OsWindowId id) {
  Win* w = Get(id);
  if (!w || w->maximized) return;
  w->restored = GetRect(id);
  w->maximized = true;
  RECT s = ScreenRect();
  Place(w, s.left, s.top, s.right - s.left, s.bottom - s.top);
}

void SdlVideo::Restore(OsWindowId id) {
  Win* w = Get(id);
  if (!w || !w->maximized) return;
  w->maximized = false;
  Place(w, w->restored.left, w->restored.top, w->restored.right - w->restored.left,
        w->restored.bottom - w->restored.top);
}

bool SdlVideo::IsMaximized(OsWindowId id) {
  Win* w = Get(id);
  return w && w->maximized;
}

void SdlVideo::SetTopmost(OsWindowId id, bool topmost) {
  Win* w = Get(id);
  if (!w) return;
  SDL_SetWindowAlwaysOnTop(w->window, topmost ? SDL_TRUE : SDL_FALSE);
  // SDL rewrites the whole state property of a hidden window from its own flags,
  // which know nothing of a taskbar change made since creation.
  ApplyTaskbar(w);
}

void SdlVideo::SetTitle(OsWindowId id, const std::u16string& title) {
  if (Win* w = Get(id)) SDL_SetWindowTitle(w->window, miniwin::ToUtf8(title).c_str());
}

void SdlVideo::Present(OsWindowId id, const FrameView& f) {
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

void SdlVideo::Place(Win* w, int x, int y, int cx, int cy) {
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

}  // namespace sdl_video

std::unique_ptr<VideoBackend> CreateSdlVideo(std::string* error) {
  auto v = std::make_unique<sdl_video::SdlVideo>();
  std::string err;
  if (!v->Init(&err)) {
    const char* display = SDL_getenv("DISPLAY");
    if (error) *error = (!display || !*display) ? "no X11 display (DISPLAY is not set)" : err.empty() ? "no display" : err;
    return nullptr;
  }
  return v;
}

}  // namespace miniwin::backend
