// The windowing half of the backend: top-level OS windows, input, presenting
// finished frames and the screen saver. The window layer (platform/user) is its
// only client; child windows never reach it. One implementation is active per
// process: SDL2 on a display, or the in-memory headless one that tests drive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/windef.h"

namespace miniwin::backend {

using OsWindowId = std::uint32_t;

// Modifier and button bits carried by input events.
constexpr unsigned kModShift = 1;
constexpr unsigned kModCtrl = 2;
constexpr unsigned kModAlt = 4;
constexpr unsigned kButtonLeft = 1;
constexpr unsigned kButtonRight = 2;
constexpr unsigned kButtonMiddle = 4;

struct VideoEvent {
  enum class Kind {
    Nothing,
    PointerMove,   // pos in screen coordinates
    ButtonDown,    // button, clicks (1, 2, 3, ... at one spot in quick succession)
    ButtonUp,
    KeyDown,       // key: a virtual-key code (VK_*)
    KeyUp,
    Text,          // ch: one UTF-32 character typed
    CloseRequest,  // the window manager asked to close the window
    Moved,         // the OS moved the window (window manager, maximise, restore)
    Resized,
    Exposed,       // the frame must be presented again
    FocusGained,
    FocusLost,
  };
  Kind kind = Kind::Nothing;
  OsWindowId window = 0;
  POINT pos{};
  unsigned button = 0;
  unsigned clicks = 0;
  unsigned buttons = 0;  // buttons held after the event
  unsigned mods = 0;
  unsigned key = 0;
  char32_t ch = 0;
  RECT rect{};  // Moved, Resized: the new window rectangle in screen coordinates
};

struct WindowFlags {
  bool topmost = false;
  bool taskbar = true;
  bool popup = false;  // never takes the keyboard focus nor a window manager's frame
};

// A frame to present: 32-bit pixels 0xAARRGGBB, rows top down.
struct FrameView {
  const std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // in pixels
};

class VideoBackend {
 public:
  virtual ~VideoBackend() = default;
  virtual const char* Name() const = 0;

  // A hidden window at rect (screen coordinates, size of the whole window).
  virtual OsWindowId Create(const RECT& rect, WindowFlags flags) = 0;
  virtual void Destroy(OsWindowId id) = 0;
  virtual void Show(OsWindowId id, bool visible) = 0;
  virtual void SetRect(OsWindowId id, const RECT& rect) = 0;
  virtual RECT GetRect(OsWindowId id) = 0;
  virtual void Maximize(OsWindowId id) = 0;
  virtual void Restore(OsWindowId id) = 0;
  virtual bool IsMaximized(OsWindowId id) = 0;
  virtual void SetTopmost(OsWindowId id, bool topmost) = 0;
  virtual void SetTaskbar(OsWindowId id, bool shown) = 0;
  virtual void Raise(OsWindowId id) = 0;
  virtual void SetTitle(OsWindowId id, const std::u16string& title) = 0;
  // The window's icon at every size it has (pixels 0xAARRGGBB with straight
  // alpha), for the window manager to pick from: docks, task switchers and
  // high-DPI desktops take larger ones than a title bar.
  virtual void SetIcon(OsWindowId id, const std::vector<FrameView>& sizes) = 0;
  virtual void Present(OsWindowId id, const FrameView& frame) = 0;

  // Keeps pointer events flowing to one window while a button is held outside it.
  virtual void CapturePointer(OsWindowId id, bool on) = 0;
  // The pointer position in screen coordinates, read from the OS now.
  virtual POINT PointerPosition() = 0;
  // Where the last button press landed relative to the window's top-left corner,
  // as the OS reported it (not derived from a window position the backend may hold
  // stale while a window manager places the window). False when it cannot tell.
  virtual bool LastPressInWindow(OsWindowId id, POINT* p) { (void)id; (void)p; return false; }
  // The work area of the desktop.
  virtual RECT ScreenRect() = 0;
  // The bounds of each screen (monitor) of the desktop in screen coordinates, the
  // primary one first; never empty.
  virtual std::vector<RECT> ScreenRects() { return {ScreenRect()}; }

  // Takes the next pending event without blocking; false when there is none.
  virtual bool PollEvent(VideoEvent* ev) = 0;
  // Sleeps until an event is pending, WakeWaiter is called or `ms` milliseconds have
  // passed, on the thread that polls events. False at once when the backend cannot
  // wait (the caller then polls).
  virtual bool WaitForEvent(DWORD ms) { (void)ms; return false; }
  // Ends a WaitForEvent under way early; callable from any thread.
  virtual void WakeWaiter() {}

  // The desktop's clipboard, as UTF-8 text. A backend without one (headless) keeps
  // none: GetClipboardText returns false and the window layer keeps its own.
  virtual bool HasDesktopClipboard() const { return false; }
  virtual bool GetClipboardText(std::string* text) { (void)text; return false; }
  virtual bool SetClipboardText(const std::string& text) { (void)text; return false; }

  // Allows or holds off the OS screen saver.
  virtual void InhibitScreenSaver(bool inhibit) = 0;
  virtual bool ScreenSaverInhibited() const = 0;

  // Milliseconds of the backend's clock (a manual one in the headless backend).
  virtual DWORD Now() = 0;

  // Device pixels per logical pixel: 1, 2 or 3, the desktop's scale as read when
  // the backend opened. Every rectangle, position and event of this interface is in
  // device pixels; ScaledVideo() shows the same backend in logical pixels.
  virtual int Scale() const { return 1; }
};

// The index of the one of `sizes` nearest to 32 * scale pixels wide (on a tie the
// larger), for a system that takes a single window icon; 0 when `sizes` is empty.
std::size_t PickWindowIcon(const std::vector<FrameView>& sizes, int scale);

// The desktop's scale from the X resources' Xft.dpi (`xftDpi`, 0 when unset) and
// the environment GTK and Qt programs read: GDK_SCALE (a whole factor) wins, then
// QT_SCALE_FACTOR, then Xft.dpi / 96; the result is rounded to 1, 2 or 3.
// MINIWIN_SCALE, when set, overrides all of them.
int DesktopScale(double xftDpi, const char* gdkScale, const char* qtScaleFactor, const char* miniwinScale);
// Xft.dpi from an X resource string ("Xft.dpi:\t192\n..."), or 0.
double XftDpiFromResources(const char* resources);

// The backend in use (chosen as every backend kind is, platform/backend/slot.h):
// the one installed by SetVideoBackend, else the process's own, made on first use:
// "headless" when MINIWIN_VIDEO=headless, else SDL. Returns null after printing
// one line to standard error when no display can be opened.
VideoBackend* Video();
// Installs a backend the caller keeps alive (a test's wrapper); null goes back to
// the process's own.
void SetVideoBackend(VideoBackend* backend);
// Makes a fresh headless backend the process's own (each test starts from one).
void UseHeadlessVideo();
// Lets the process's own backend be chosen again, from the environment.
void UseChosenVideo();
// The process's backend seen in logical pixels: rectangles and positions going in
// are multiplied by its scale, those coming out divided (rounding toward minus
// infinity). Frames and icons pass as they are (they are made at device size).
// Null when Video() is.
VideoBackend* ScaledVideo();

std::unique_ptr<VideoBackend> CreateSdlVideo(std::string* error);
std::unique_ptr<VideoBackend> CreateHeadlessVideo();

}  // namespace miniwin::backend
