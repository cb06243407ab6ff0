/*
 * Simulates windows, stacking order, focus, pointer and an event queue in plain members; only the
 * wait and wake pair is locked. Test controls such as Click and Key turn into VideoEvents appended
 * to events_, which PollEvent returns in order. Pointer events go to the captured window or the
 * window under the pointer, and key events go to the focused window. Raising a window moves it to
 * the end of stacking_ and focuses it unless it is a pop-up; a focus change queues FocusLost
 * before FocusGained. Presented frames and the chosen icon are copied row by row into each Window
 * so tests can read pixels later.
 */
#include "platform/backend/headless/video_headless.h"

#include <cstdlib>

#include <algorithm>

namespace miniwin::backend {
namespace {

// The test is half-open: for the rect 0,0,100,50 the point (99,49) is inside but (100,49) is not.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

}  // namespace

HeadlessVideo::Window* HeadlessVideo::Get(OsWindowId id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : &it->second;
}

const HeadlessVideo::Window* HeadlessVideo::Find(OsWindowId id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : &it->second;
}

OsWindowId HeadlessVideo::Create(const RECT& rect, WindowFlags flags) {
  // Ids start at 1 and are never reused, so 0 can mean no window for focus, capture and hit tests.
  OsWindowId id = next_++;
  Window& w = windows_[id];
  // `restored` starts as the creation rect, so it holds a usable size before any Maximize.
  w.rect = w.restored = rect;
  w.flags = flags;
  stacking_.push_back(id);
  return id;
}

void HeadlessVideo::Destroy(OsWindowId id) {
  windows_.erase(id);
  std::erase(stacking_, id);
  // Clearing capture and focus stops pointer and key events from going to a removed id; no
  // FocusLost is queued for it.
  if (captured_ == id) captured_ = 0;
  if (focused_ == id) focused_ = 0;
}

void HeadlessVideo::Focus(OsWindowId id) {
  if (focused_ == id) return;
  if (focused_) events_.push_back(VideoEvent{.kind = VideoEvent::Kind::FocusLost, .window = focused_});
  focused_ = id;
  if (id) events_.push_back(VideoEvent{.kind = VideoEvent::Kind::FocusGained, .window = id});
}

void HeadlessVideo::Show(OsWindowId id, bool visible) {
  Window* w = Get(id);
  // Unknown ids and calls that change nothing return early, so repeating Show queues no focus
  // events.
  if (!w || w->visible == visible) return;
  w->visible = visible;
  if (visible) {
    Raise(id);
  } else if (focused_ == id) {
    Focus(0);
  }
}

void HeadlessVideo::SetRect(OsWindowId id, const RECT& rect) {
  if (Window* w = Get(id)) {
    w->rect = rect;
    // While the window is maximized only rect changes, so Restore still returns to the size it had
    // before maximizing.
    if (!w->maximized) w->restored = rect;
  }
}

RECT HeadlessVideo::GetRect(OsWindowId id) {
  Window* w = Get(id);
  return w ? w->rect : RECT{};
}

void HeadlessVideo::Maximize(OsWindowId id) {
  Window* w = Get(id);
  if (!w || w->maximized) return;
  w->restored = w->rect;
  w->maximized = true;
  // The maximized rect is screen_ from SetScreen, even when SetScreens lists several screens.
  w->rect = screen_;
}

void HeadlessVideo::Restore(OsWindowId id) {
  Window* w = Get(id);
  if (!w || !w->maximized) return;
  w->maximized = false;
  w->rect = w->restored;
}

bool HeadlessVideo::IsMaximized(OsWindowId id) {
  Window* w = Get(id);
  return w && w->maximized;
}

void HeadlessVideo::SetTopmost(OsWindowId id, bool topmost) {
  if (Window* w = Get(id)) w->flags.topmost = topmost;
}

void HeadlessVideo::SetTaskbar(OsWindowId id, bool shown) {
  if (Window* w = Get(id)) w->flags.taskbar = shown;
}

void HeadlessVideo::Raise(OsWindowId id) {
  if (!Get(id)) return;
  std::erase(stacking_, id);
  stacking_.push_back(id);
  if (!Get(id)->flags.popup) Focus(id);  // pop-ups never take the keyboard
}

void HeadlessVideo::SetTitle(OsWindowId id, const std::u16string& title) {
  if (Window* w = Get(id)) w->title = title;
}

void HeadlessVideo::SetIcon(OsWindowId id, const std::vector<FrameView>& sizes) {
  Window* w = Get(id);
  if (!w) return;
  w->icon.clear();
  w->iconSizes.clear();
  for (const FrameView& f : sizes) w->iconSizes.emplace_back(f.width, f.height);
  if (sizes.empty()) {
    w->iconWidth = w->iconHeight = 0;
    return;
  }
  const FrameView& icon = sizes[PickWindowIcon(sizes, scale_)];
  // Each row copies `width` pixels and skips the stride padding, so the stored icon is tightly
  // packed.
  for (int y = 0; y < icon.height; ++y)
    w->icon.insert(w->icon.end(), icon.pixels + y * icon.stride, icon.pixels + y * icon.stride + icon.width);
  w->iconWidth = icon.width;
  w->iconHeight = icon.height;
}

void HeadlessVideo::Present(OsWindowId id, const FrameView& frame) {
  Window* w = Get(id);
  if (!w) return;
  // The stored frame is tightly packed as well: with width 3 and stride 4, three pixels are kept
  // from each four-pixel row.
  w->frame.resize(static_cast<size_t>(frame.width) * frame.height);
  for (int y = 0; y < frame.height; ++y)
    std::copy_n(frame.pixels + y * frame.stride, frame.width, w->frame.begin() + y * frame.width);
  w->frameWidth = frame.width;
  w->frameHeight = frame.height;
  ++w->presents;
}

std::uint32_t HeadlessVideo::Pixel(OsWindowId id, int x, int y) const {
  const Window* w = Find(id);
  if (!w || x < 0 || y < 0 || x >= w->frameWidth || y >= w->frameHeight) return 0;
  return w->frame[static_cast<size_t>(y) * w->frameWidth + x];
}

OsWindowId HeadlessVideo::WindowAt(POINT p) const {
  // Topmost windows stack above the others, as the OS keeps them.
  for (int band = 1; band >= 0; --band) {
    // Walking stacking_ from the end finds the highest window first. The first pass looks only at
    // topmost windows, the second at the rest.
    for (auto it = stacking_.rbegin(); it != stacking_.rend(); ++it) {
      const Window& w = windows_.at(*it);
      if (w.visible && w.flags.topmost == (band == 1) && Inside(w.rect, p)) return *it;
    }
  }
  return 0;
}

// A capturing window gets pointer events even when the pointer is outside it or over another
// window.
OsWindowId HeadlessVideo::PointerTarget() const { return captured_ ? captured_ : WindowAt(pointer_); }

bool HeadlessVideo::PollEvent(VideoEvent* ev) {
  if (events_.empty()) return false;
  *ev = events_.front();
  events_.pop_front();
  return true;
}

bool HeadlessVideo::WaitForEvent(DWORD ms) {
  // With no limit set (the default) nothing waits here, and false tells the caller to sleep on its
  // own queue.
  if (waitLimit_.count() == 0) return false;
  // Queued events or a zero timeout return at once, without counting a wait.
  if (!events_.empty() || ms == 0) return true;
  std::unique_lock lk(wakeLock_);
  ++waits_;
  // The requested `ms` is not used as a timeout: the wait lasts until WakeWaiter or waitLimit_,
  // and a wait that reaches the limit is counted in waitsRunOut_.
  if (!wake_.wait_for(lk, waitLimit_, [this] { return woken_; })) ++waitsRunOut_;
  // Resetting woken_ means one WakeWaiter ends one wait; a wake that came before the wait ends the
  // next wait at once.
  woken_ = false;
  return true;
}

void HeadlessVideo::WakeWaiter() {
  std::lock_guard lk(wakeLock_);
  woken_ = true;
  wake_.notify_all();
}

void HeadlessVideo::MovePointer(POINT screen, unsigned mods) {
  pointer_ = screen;
  OsWindowId target = PointerTarget();
  // With no capture and no window under the pointer, the move only updates pointer_.
  if (!target) return;
  events_.push_back(VideoEvent{.kind = VideoEvent::Kind::PointerMove, .window = target, .pos = screen,
                               .buttons = buttons_, .mods = mods});
}

void HeadlessVideo::Press(unsigned button, unsigned mods) {
  OsWindowId target = PointerTarget();
  // The OS counts clicks at one spot within 500 ms: 1, 2, 3, ...
  if (button == lastClickButton_ && pointer_ == lastClickPos_ && clock_ - lastClickTime_ <= 500)
    ++clickCount_;
  else
    clickCount_ = 1;
  // The 500 ms is measured from the previous press, not the first. Presses at clock 1000, 1400 and
  // 1800 at one spot give clicks 1, 2 and 3. Without Advance the clock stays put, so repeated
  // presses keep counting up.
  lastClickButton_ = button;
  lastClickPos_ = pointer_;
  lastClickTime_ = clock_;
  // The button is recorded as held even when no window is hit, so later events still show it in
  // `buttons`.
  buttons_ |= button;
  if (!target) return;
  // Pressing on an unfocused window raises it first, so its focus events come before the
  // ButtonDown in the queue.
  if (target != focused_) Raise(target);
  events_.push_back(VideoEvent{.kind = VideoEvent::Kind::ButtonDown, .window = target, .pos = pointer_,
                               .button = button, .clicks = clickCount_, .buttons = buttons_, .mods = mods});
}

void HeadlessVideo::Release(unsigned button, unsigned mods) {
  OsWindowId target = PointerTarget();
  buttons_ &= ~button;
  if (!target) return;
  // ButtonUp carries the click count of the press that preceded it.
  events_.push_back(VideoEvent{.kind = VideoEvent::Kind::ButtonUp, .window = target, .pos = pointer_,
                               .button = button, .clicks = clickCount_, .buttons = buttons_, .mods = mods});
}

void HeadlessVideo::Click(POINT screen, unsigned button, unsigned mods) {
  MovePointer(screen, mods);
  Press(button, mods);
  Release(button, mods);
}

void HeadlessVideo::Key(unsigned vk, unsigned mods, char32_t text) {
  // Keys are dropped when no window has focus.
  if (!focused_) return;
  events_.push_back(VideoEvent{.kind = VideoEvent::Kind::KeyDown, .window = focused_, .mods = mods, .key = vk});
  // A Text event comes between KeyDown and KeyUp, and only for a nonzero character.
  if (text) events_.push_back(VideoEvent{.kind = VideoEvent::Kind::Text, .window = focused_, .mods = mods, .ch = text});
  events_.push_back(VideoEvent{.kind = VideoEvent::Kind::KeyUp, .window = focused_, .mods = mods, .key = vk});
}

// Returns null when the installed backend is a different VideoBackend.
HeadlessVideo* Headless() { return dynamic_cast<HeadlessVideo*>(Video()); }

std::unique_ptr<VideoBackend> CreateHeadlessVideo() {
  auto v = std::make_unique<HeadlessVideo>();
  // Only the layer's own variable: a desktop's GDK_SCALE must not change tests.
  v->SetScale(DesktopScale(0, nullptr, nullptr, std::getenv("MINIWIN_SCALE")));
  return v;
}

}  // namespace miniwin::backend
