// The SDL video backend's talk with the window manager and the X server where SDL
// has no call: _NET_WM_STATE hints, the keyboard focus around pop-ups and raised
// windows, and the list of icon sizes.
#include "platform/backend/sdl/video_sdl_internal.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace miniwin::backend::sdl_video {

// A pop-up going away while it holds the X keyboard focus gives it back.
void SdlVideo::ReturnFocus(Win* w) {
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

// _NET_WM_STATE_SKIP_TASKBAR: a client message to the root window while the
// window is mapped, the property itself while it is not (the window manager reads
// it when the window is mapped).
void SdlVideo::SetTaskbar(OsWindowId id, bool shown) {
  Win* w = Get(id);
  if (!w || w->taskbar == shown) return;
  w->taskbar = shown;
  ApplyTaskbar(w);
}

void SdlVideo::ApplyTaskbar(Win* w) {
  ApplyState(w, "_NET_WM_STATE_SKIP_TASKBAR", !w->taskbar);
}

// One _NET_WM_STATE hint: a client message to the root window while the window
// is mapped (the window manager keeps the property then), the property itself
// while it is not (read when the window is mapped).
void SdlVideo::ApplyState(Win* w, const char* atomName, bool on) {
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
void SdlVideo::Raise(OsWindowId id) {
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
bool SdlVideo::WindowManagerRunning() {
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

// SDL takes one icon: the size nearest the title bar's at the desktop's scale.
// On X11 every size then goes into _NET_WM_ICON, which holds a list of images
// (width, height, pixels), so that docks and switchers take a large one.
void SdlVideo::SetIcon(OsWindowId id, const std::vector<FrameView>& sizes) {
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

}  // namespace miniwin::backend::sdl_video
