/*
 * Chooses the process's video backend and offers a view of it in logical pixels, with helpers that
 * derive the desktop's scale and pick a window icon. Video() asks a slot that runs ChooseVideo on
 * first use: headless when MINIWIN_VIDEO is "headless", else SDL. ScaledVideo forwards every call
 * to whatever Video() returns at that moment, multiplying rectangles going in by the scale and
 * dividing positions and rectangles coming out, rounding down. DesktopScale turns the user's
 * variables, or the dpi that XftDpiFromResources reads, into a whole factor from 1 to 3.
 */
#include "platform/backend/video.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend/slot.h"

namespace miniwin::backend {
namespace {

// A null result is kept by the slot, so a failed SDL start is reported on stderr once and not
// retried until UseChosenVideo.
std::shared_ptr<VideoBackend> ChooseVideo() {
  const char* choice = std::getenv("MINIWIN_VIDEO");
  if (choice && std::strcmp(choice, "headless") == 0) return CreateHeadlessVideo();
  std::string error;
  std::shared_ptr<VideoBackend> sdl = CreateSdlVideo(&error);
  if (!sdl) std::fprintf(stderr, "cannot open a window: %s\n", error.c_str());
  return sdl;
}

// Built on first use, so the slot exists before any caller, whatever the order of static
// initialisation.
BackendSlot<VideoBackend>& Slot() {
  static BackendSlot<VideoBackend> slot(ChooseVideo);
  return slot;
}

}  // namespace

VideoBackend* Video() { return Slot().Get(); }
void SetVideoBackend(VideoBackend* backend) { Slot().Install(backend); }
// Both replace only the process's own backend; one installed with SetVideoBackend still wins.
// UseChosenVideo's null makes the next Video() run ChooseVideo again.
void UseHeadlessVideo() { Slot().Replace(CreateHeadlessVideo()); }
void UseChosenVideo() { Slot().Replace(nullptr); }

}  // namespace miniwin::backend

namespace miniwin::backend {
namespace {

// Rounds toward minus infinity, so screens left of or above the primary stay consistent:
// FloorDiv(-3, 2) is -((3 + 1) / 2) = -2, where plain division gives -1. k is at least 1, as k()
// ensures.
int FloorDiv(int v, int k) { return v >= 0 ? v / k : -((-v + k - 1) / k); }
RECT Down(const RECT& r, int k) {
  return {FloorDiv(r.left, k), FloorDiv(r.top, k), FloorDiv(r.right, k), FloorDiv(r.bottom, k)};
}
// Exact: {100, 50, 399, 204} at scale 2 becomes {200, 100, 798, 408}, and Down brings it back
// unchanged.
RECT Up(const RECT& r, int k) { return {r.left * k, r.top * k, r.right * k, r.bottom * k}; }

// Converts between the window layer's logical pixels and the device pixels of the
// backend in use. It holds no state of its own, so a backend installed later (tests
// swap them) is seen at once.
class ScaledBackend final : public VideoBackend {
 public:
  VideoBackend* be() const { return Video(); }
  // A backend reporting a scale of 0 or less is treated as 1, so no conversion divides by zero.
  int k() const { return std::max(1, be()->Scale()); }
  const char* Name() const override { return be()->Name(); }
  OsWindowId Create(const RECT& rect, WindowFlags flags) override { return be()->Create(Up(rect, k()), flags); }
  void Destroy(OsWindowId id) override { be()->Destroy(id); }
  void Show(OsWindowId id, bool visible) override { be()->Show(id, visible); }
  void SetRect(OsWindowId id, const RECT& rect) override { be()->SetRect(id, Up(rect, k())); }
  RECT GetRect(OsWindowId id) override { return Down(be()->GetRect(id), k()); }
  void Maximize(OsWindowId id) override { be()->Maximize(id); }
  void Restore(OsWindowId id) override { be()->Restore(id); }
  bool IsMaximized(OsWindowId id) override { return be()->IsMaximized(id); }
  void SetTopmost(OsWindowId id, bool topmost) override { be()->SetTopmost(id, topmost); }
  void SetTaskbar(OsWindowId id, bool shown) override { be()->SetTaskbar(id, shown); }
  void Raise(OsWindowId id) override { be()->Raise(id); }
  void SetTitle(OsWindowId id, const std::u16string& title) override { be()->SetTitle(id, title); }
  void SetIcon(OsWindowId id, const std::vector<FrameView>& sizes) override { be()->SetIcon(id, sizes); }
  void Present(OsWindowId id, const FrameView& frame) override { be()->Present(id, frame); }
  void CapturePointer(OsWindowId id, bool on) override { be()->CapturePointer(id, on); }
  POINT PointerPosition() override {
    POINT p = be()->PointerPosition();
    return {FloorDiv(p.x, k()), FloorDiv(p.y, k())};
  }
  bool LastPressInWindow(OsWindowId id, POINT* p) override {
    if (!be()->LastPressInWindow(id, p)) return false;
    *p = {FloorDiv(p->x, k()), FloorDiv(p->y, k())};
    return true;
  }
  RECT ScreenRect() override { return Down(be()->ScreenRect(), k()); }
  std::vector<RECT> ScreenRects() override {
    std::vector<RECT> screens = be()->ScreenRects();
    for (RECT& r : screens) r = Down(r, k());
    return screens;
  }
  // Every event's pos and rect are converted, whatever its kind; fields a kind leaves unused are
  // divided too.
  bool PollEvent(VideoEvent* ev) override {
    if (!be()->PollEvent(ev)) return false;
    const int s = k();
    ev->pos = {FloorDiv(ev->pos.x, s), FloorDiv(ev->pos.y, s)};
    ev->rect = Down(ev->rect, s);
    return true;
  }
  bool WaitForEvent(DWORD ms) override { return be()->WaitForEvent(ms); }
  void WakeWaiter() override { be()->WakeWaiter(); }
  bool HasDesktopClipboard() const override { return be()->HasDesktopClipboard(); }
  bool GetClipboardText(std::string* text) override { return be()->GetClipboardText(text); }
  bool SetClipboardText(const std::string& text) override { return be()->SetClipboardText(text); }
  void InhibitScreenSaver(bool inhibit) override { be()->InhibitScreenSaver(inhibit); }
  bool ScreenSaverInhibited() const override { return be()->ScreenSaverInhibited(); }
  DWORD Now() override { return be()->Now(); }
  int Scale() const override { return be()->Scale(); }
};

}  // namespace

// Null when no backend can serve, so callers check it as they would Video().
VideoBackend* ScaledVideo() {
  static ScaledBackend scaled;
  return Video() ? &scaled : nullptr;
}

// Wants 32 pixels times the scale; the nearest width wins and a tie goes to the larger. At scale 3
// the target is 96: 64 and 128 both miss by 32, so 128 is chosen. An empty list gives 0, so the
// caller must check for sizes first.
std::size_t PickWindowIcon(const std::vector<FrameView>& sizes, int scale) {
  const int want = 32 * std::max(1, scale);
  std::size_t best = 0;
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    const int d = std::abs(sizes[i].width - want), bd = std::abs(sizes[best].width - want);
    if (d < bd || (d == bd && sizes[i].width > sizes[best].width)) best = i;
  }
  return best;
}

double XftDpiFromResources(const char* resources) {
  if (!resources) return 0;
  // One resource per line: "name:\tvalue". The last Xft.dpi wins, as in Xlib.
  double dpi = 0;
  const char* line = resources;
  while (*line) {
    const char* end = std::strchr(line, '\n');
    std::size_t len = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
    std::string text(line, len);
    std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
      std::string name = text.substr(0, colon);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
      std::size_t start = name.find_first_not_of(" \t");
      name = start == std::string::npos ? std::string() : name.substr(start);
      // Names are trimmed of spaces and tabs on both sides first; strtod then skips the value's
      // leading whitespace. A value that is no number or lies outside 0 to 10000 is ignored and
      // the earlier one stays.
      if (name == "Xft.dpi" || name == "*dpi" || name == "Xft*dpi") {
        const char* value = text.c_str() + colon + 1;
        char* stop = nullptr;
        double v = std::strtod(value, &stop);
        if (stop != value && v > 0 && v < 10000) dpi = v;
      }
    }
    // A last line without a newline ends the loop here.
    if (!end) break;
    line = end + 1;
  }
  return dpi;
}

// The layer's own variable wins, then GDK_SCALE's integer part, then QT_SCALE_FACTOR, then dpi
// over 96, else 1. Text that is empty, has trailing characters, is not above 0 or exceeds 100
// counts as unset. For example GDK_SCALE "2.9" gives floor 2, and 480 dpi gives 5, clamped to 3.
int DesktopScale(double xftDpi, const char* gdkScale, const char* qtScaleFactor, const char* miniwinScale) {
  auto number = [](const char* text, double* out) {
    if (!text || !*text) return false;
    char* stop = nullptr;
    double v = std::strtod(text, &stop);
    while (stop && (*stop == ' ' || *stop == '\t')) ++stop;
    if (stop == text || (stop && *stop) || !(v > 0) || v > 100) return false;
    *out = v;
    return true;
  };
  // Half steps round up: a 144-dpi desktop (1.5) draws at 2x rather than shrinking
  // everything to 1x, as Qt's rounding does.
  auto whole = [](double factor) { return std::clamp(static_cast<int>(std::floor(factor + 0.5)), 1, 3); };
  double v = 0;
  if (number(miniwinScale, &v)) return whole(v);
  if (number(gdkScale, &v)) return whole(std::floor(v));  // GTK takes the integer part
  if (number(qtScaleFactor, &v)) return whole(v);
  if (xftDpi > 0) return whole(xftDpi / 96.0);
  return 1;
}

}  // namespace miniwin::backend
