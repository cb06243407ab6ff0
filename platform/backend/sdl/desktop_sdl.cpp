// The SDL video backend's view of the desktop: its screens, the pointer, the
// clipboard, the screen saver and the clock.
#include "platform/backend/sdl/video_sdl_internal.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace miniwin::backend::sdl_video {

// Read from the X server: SDL's global mouse state can be stale while a window
// follows the pointer.
POINT SdlVideo::PointerPosition() {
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

RECT SdlVideo::ScreenRect() {
  SDL_Rect r{0, 0, 1024, 768};
  if (SDL_GetDisplayUsableBounds(0, &r) != 0) SDL_GetDisplayBounds(0, &r);
  return RECT{r.x, r.y, r.x + r.w, r.y + r.h};
}

std::vector<RECT> SdlVideo::ScreenRects() {
  std::vector<RECT> screens;
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(i, &r) == 0 && r.w > 0 && r.h > 0) screens.push_back(RECT{r.x, r.y, r.x + r.w, r.y + r.h});
  }
  if (screens.empty()) screens.push_back(ScreenRect());
  return screens;
}

bool SdlVideo::GetClipboardText(std::string* text) {
  if (!SDL_HasClipboardText()) return false;
  char* got = SDL_GetClipboardText();
  if (!got) return false;
  *text = got;
  SDL_free(got);
  return true;
}

bool SdlVideo::SetClipboardText(const std::string& text) {
  return SDL_SetClipboardText(text.c_str()) == 0;
}

// Holds the X server's own screen saver off through the extension's suspension
// on a connection of our own. SDL's switch is not used: once it has held the
// saver off (SDL 2.26, XScreenSaverSuspend on SDL's connection), its release does
// not let the saver run again. The server drops a client's suspension when the
// client's connection closes, so the saver is released however the program ends.
// The desktop's own saver and locker, which listen on the session bus, are asked
// as well (and released on the same calls, and when the backend closes).
void SdlVideo::InhibitScreenSaver(bool inhibit) {
  if (inhibit == inhibited_) return;
  inhibited_ = inhibit;
  if (saverDisplay_) {
    XScreenSaverSuspend(saverDisplay_, inhibit ? True : False);
    XFlush(saverDisplay_);
  }
  sessionSaver_.Set(inhibit);
}

DWORD SdlVideo::Now() {
  return SDL_GetTicks();
}

}  // namespace miniwin::backend::sdl_video
