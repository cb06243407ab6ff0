// In-memory windows for tests: events are injected, the clock moves only when a
// test advances it, and every presented frame stays readable.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <deque>
#include <utility>
#include <map>
#include <vector>

#include "platform/backend/video.h"

namespace miniwin::backend {

class HeadlessVideo final : public VideoBackend {
 public:
  struct Window {
    RECT rect{};
    RECT restored{};
    bool visible = false;
    bool maximized = false;
    WindowFlags flags;
    std::u16string title;
    // The icon a system with a single window icon shows (PickWindowIcon's), and
    // the sizes (width x height) of every image given.
    std::vector<std::uint32_t> icon;
    int iconWidth = 0;
    int iconHeight = 0;
    std::vector<std::pair<int, int>> iconSizes;
    std::vector<std::uint32_t> frame;
    int frameWidth = 0;
    int frameHeight = 0;
    int presents = 0;
  };

  const char* Name() const override { return "headless"; }
  OsWindowId Create(const RECT& rect, WindowFlags flags) override;
  void Destroy(OsWindowId id) override;
  void Show(OsWindowId id, bool visible) override;
  void SetRect(OsWindowId id, const RECT& rect) override;
  RECT GetRect(OsWindowId id) override;
  void Maximize(OsWindowId id) override;
  void Restore(OsWindowId id) override;
  bool IsMaximized(OsWindowId id) override;
  void SetTopmost(OsWindowId id, bool topmost) override;
  void SetTaskbar(OsWindowId id, bool shown) override;
  void Raise(OsWindowId id) override;
  void SetTitle(OsWindowId id, const std::u16string& title) override;
  void SetIcon(OsWindowId id, const std::vector<FrameView>& sizes) override;
  void Present(OsWindowId id, const FrameView& frame) override;
  void CapturePointer(OsWindowId id, bool on) override { captured_ = on ? id : 0; }
  POINT PointerPosition() override { return pointer_; }
  RECT ScreenRect() override { return screen_; }
  std::vector<RECT> ScreenRects() override { return screens_.empty() ? std::vector<RECT>{screen_} : screens_; }
  bool PollEvent(VideoEvent* ev) override;
  bool WaitForEvent(DWORD ms) override;
  void WakeWaiter() override;
  void InhibitScreenSaver(bool inhibit) override { saverInhibited_ = inhibit; }
  bool ScreenSaverInhibited() const override { return saverInhibited_; }
  DWORD Now() override { return clock_; }
  int Scale() const override { return scale_; }

  // Test controls. Pointer events go to the window under the pointer, or to the
  // capturing window; clicks at one spot within 500 ms of the clock are counted.
  void MovePointer(POINT screen, unsigned mods = 0);
  void Press(unsigned button, unsigned mods = 0);
  void Release(unsigned button, unsigned mods = 0);
  void Click(POINT screen, unsigned button = kButtonLeft, unsigned mods = 0);
  void Key(unsigned vk, unsigned mods = 0, char32_t text = 0);
  void Post(const VideoEvent& ev) { events_.push_back(ev); }
  void Advance(DWORD ms) { clock_ += ms; }
  void SetScreen(const RECT& r) { screen_ = r; }
  // Several screens (the first is the primary); empty: the one SetScreen gave.
  void SetScreens(std::vector<RECT> screens) { screens_ = std::move(screens); }
  // The desktop scale the window layer sees (1 to 3); set it before windows exist.
  void SetScale(int scale) { scale_ = std::clamp(scale, 1, 3); }

  // Lets a waiting thread sleep here, until WakeWaiter or for at most `limit` of
  // real time whatever deadline it asks for, so that a missed wake-up shows as a
  // wait that ran out. Off by default: a thread then sleeps on its own queue.
  void SleepInWaits(std::chrono::milliseconds limit) { waitLimit_ = limit; }
  // Waits that slept here, and those of them that no wake-up ended.
  int Waits() const { return waits_; }
  int WaitsRunOut() const { return waitsRunOut_; }

  const Window* Find(OsWindowId id) const;
  // The top-most visible window at a screen point, or 0.
  OsWindowId WindowAt(POINT screen) const;
  OsWindowId Focused() const { return focused_; }
  // A presented pixel in window coordinates; 0 outside the frame.
  std::uint32_t Pixel(OsWindowId id, int x, int y) const;
  const std::map<OsWindowId, Window>& Windows() const { return windows_; }

 private:
  Window* Get(OsWindowId id);
  void Focus(OsWindowId id);
  OsWindowId PointerTarget() const;

  std::map<OsWindowId, Window> windows_;
  std::vector<OsWindowId> stacking_;  // bottom to top
  std::deque<VideoEvent> events_;
  OsWindowId next_ = 1;
  OsWindowId captured_ = 0;
  OsWindowId focused_ = 0;
  POINT pointer_{};
  unsigned buttons_ = 0;
  RECT screen_{0, 0, 1280, 800};
  std::vector<RECT> screens_;
  DWORD clock_ = 1000;
  bool saverInhibited_ = false;
  int scale_ = 1;
  POINT lastClickPos_{-1, -1};
  DWORD lastClickTime_ = 0;
  unsigned lastClickButton_ = 0;
  unsigned clickCount_ = 0;
  std::chrono::milliseconds waitLimit_{0};
  std::mutex wakeLock_;
  std::condition_variable wake_;
  bool woken_ = false;
  std::atomic<int> waits_{0};
  std::atomic<int> waitsRunOut_{0};
};

// The installed backend as the headless one, or null.
HeadlessVideo* Headless();

}  // namespace miniwin::backend
