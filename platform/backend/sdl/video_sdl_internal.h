// The SDL video backend's one class, shared by the files that define its members by
// concern: video_sdl.cpp (start-up, windows and their surfaces), x11_hints.cpp (the
// window manager's hints, the keyboard focus, icons), events_sdl.cpp (SDL events to
// the window layer's events) and desktop_sdl.cpp (screens, pointer, clipboard,
// screen saver).
#pragma once

#include "platform/backend/sdl/saver_dbus.h"
#include "platform/backend/video.h"

#include <atomic>
#include <cerrno>  // program_invocation_short_name
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <SDL.h>
#include <X11/Xlib.h>

namespace miniwin::backend::sdl_video {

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

  ~SdlVideo() override;
  bool Init(std::string* error);
  const char* Name() const override { return "sdl"; }
  int Scale() const override { return scale_; }

  // Windows and their surfaces (video_sdl.cpp).
  OsWindowId Create(const RECT& r, WindowFlags flags) override;
  void Destroy(OsWindowId id) override;
  void Show(OsWindowId id, bool visible) override;
  void SetRect(OsWindowId id, const RECT& r) override;
  RECT GetRect(OsWindowId id) override;
  void Maximize(OsWindowId id) override;
  void Restore(OsWindowId id) override;
  bool IsMaximized(OsWindowId id) override;
  void SetTopmost(OsWindowId id, bool topmost) override;
  void SetTitle(OsWindowId id, const std::u16string& title) override;
  void Present(OsWindowId id, const FrameView& f) override;

  // The window manager's hints, the keyboard focus, icons (x11_hints.cpp).
  void SetTaskbar(OsWindowId id, bool shown) override;
  void Raise(OsWindowId id) override;
  void SetIcon(OsWindowId id, const std::vector<FrameView>& sizes) override;

  // Input (events_sdl.cpp).
  void CapturePointer(OsWindowId, bool on) override;
  bool LastPressInWindow(OsWindowId id, POINT* p) override;
  bool PollEvent(VideoEvent* ev) override;
  bool WaitForEvent(DWORD ms) override;
  void WakeWaiter() override;

  // The desktop (desktop_sdl.cpp).
  POINT PointerPosition() override;
  RECT ScreenRect() override;
  std::vector<RECT> ScreenRects() override;
  // The desktop's CLIPBOARD selection. SDL owns it for the process and answers
  // other programs' requests while events are polled.
  bool HasDesktopClipboard() const override { return true; }
  bool GetClipboardText(std::string* text) override;
  bool SetClipboardText(const std::string& text) override;
  void InhibitScreenSaver(bool inhibit) override;
  bool ScreenSaverInhibited() const override { return inhibited_; }
  DWORD Now() override;

 private:
  Win* Get(OsWindowId id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : &it->second;
  }
  void Place(Win* w, int x, int y, int cx, int cy);

  void ReturnFocus(Win* w);
  void ApplyTaskbar(Win* w);
  void ApplyState(Win* w, const char* atomName, bool on);
  bool WindowManagerRunning();

  static bool Confirms(std::deque<SentRequest>& q, POINT p);
  POINT ToScreen(Uint32 windowId, int x, int y);
  bool Translate(const SDL_Event& e, VideoEvent* ev);

  std::map<OsWindowId, Win> windows_;
  Display* saverDisplay_ = nullptr;
  SessionSaverInhibitor sessionSaver_{program_invocation_short_name};
  int scale_ = 1;
  bool inhibited_ = false;
  VideoEvent textEvent_;
  std::u32string pendingText_;
  std::atomic<Uint32> wakeEvent_{0};  // the event type WakeWaiter pushes; 0 before Init
};

}  // namespace miniwin::backend::sdl_video
