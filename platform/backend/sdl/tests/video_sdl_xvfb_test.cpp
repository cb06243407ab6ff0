// The SDL video backend against a private Xvfb: what the X server holds for a
// window the window layer placed and hinted while it was still hidden, once it has
// been shown and its first frame presented. Skipped where Xvfb is not installed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/backend/video.h"

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace miniwin::backend {
namespace {

class SdlVideoXvfb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    std::vector<const char*> args{"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-noreset",
                                  "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&xvfb_, "/usr/bin/Xvfb", &actions, nullptr, const_cast<char**>(args.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c;
    while (rc == 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (rc != 0 || number.empty()) return;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
  }

  static void TearDownTestSuite() {
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }

  void SetUp() override {
    if (display_.empty()) GTEST_SKIP() << "no Xvfb";
    std::string error;
    video_ = CreateSdlVideo(&error);
    ASSERT_TRUE(video_) << error;
    x_ = XOpenDisplay(display_.c_str());
    ASSERT_NE(x_, nullptr);
  }

  void TearDown() override {
    video_.reset();
    if (x_) XCloseDisplay(x_);
  }

  // Shows the window and presents one frame, then lets the backend take what the
  // X server sends back for a while, as the window layer's pump would.
  void ShowAndPresent(OsWindowId id, int width, int height) {
    video_->Show(id, true);
    std::vector<std::uint32_t> pixels(static_cast<size_t>(width * height), 0xFF336699u);
    video_->Present(id, FrameView{pixels.data(), width, height, width});
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    VideoEvent ev;
    while (std::chrono::steady_clock::now() < end) {
      while (video_->PollEvent(&ev)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // The one mapped top-level window of that size, as the X server holds it (no
  // window manager runs, so top-levels are children of the root).
  Window Mapped(int width, int height, XWindowAttributes* out) {
    XSync(x_, False);
    Window root, parent, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(x_, children[i], &a) && a.map_state == IsViewable && a.width == width &&
          a.height == height) {
        found = children[i];
        *out = a;
      }
    }
    if (children) XFree(children);
    return found;
  }

  bool HasState(Window w, const char* name) {
    Atom state = XInternAtom(x_, "_NET_WM_STATE", False), hint = XInternAtom(x_, name, False), type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    bool has = false;
    if (XGetWindowProperty(x_, w, state, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) == Success &&
        data) {
      auto* atoms = reinterpret_cast<Atom*>(data);
      for (unsigned long i = 0; i < n; ++i) has |= atoms[i] == hint;
      XFree(data);
    }
    return has;
  }

  static inline pid_t xvfb_ = 0;
  static inline std::string display_;
  std::unique_ptr<VideoBackend> video_;
  Display* x_ = nullptr;
};

// An error about a window that another client destroyed meanwhile (a window
// manager re-framing ours as it is maximised or pinned) arrives whenever its reply
// is read; it must not end the program, as Xlib's own handler would.
TEST_F(SdlVideoXvfb, ErrorsAboutWindowsGoneMeanwhileDoNotEndTheProgram) {
  const Window gone = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(x_, gone);
  XSync(x_, False);
  int x = 0, y = 0;
  Window child = 0;
  EXPECT_FALSE(XTranslateCoordinates(x_, gone, DefaultRootWindow(x_), 0, 0, &x, &y, &child));
  XSync(x_, False);
}

// A dialog restored or centred before it is first shown: the X window must open
// where it was placed, not where it was created, and stay there once the backend
// has read the server's events.
TEST_F(SdlVideoXvfb, WindowPlacedWhileHiddenOpensThere) {
  OsWindowId id = video_->Create(RECT{2, 0, 2 + 123, 0 + 77}, WindowFlags{});
  ASSERT_NE(id, 0u);
  video_->SetRect(id, RECT{362, 307, 362 + 123, 307 + 77});
  ShowAndPresent(id, 123, 77);
  XWindowAttributes a{};
  ASSERT_NE(Mapped(123, 77, &a), 0u);
  EXPECT_EQ(a.x, 362);
  EXPECT_EQ(a.y, 307);
  RECT r = video_->GetRect(id);
  EXPECT_EQ(r.left, 362);
  EXPECT_EQ(r.top, 307);
}

// A hint set on the hidden window (off the taskbar) is still on the window the X
// server shows after the first frame.
TEST_F(SdlVideoXvfb, HintSetWhileHiddenSurvivesTheFirstFrame) {
  OsWindowId id = video_->Create(RECT{40, 40, 40 + 131, 40 + 61}, WindowFlags{});
  ASSERT_NE(id, 0u);
  video_->SetTaskbar(id, false);
  ShowAndPresent(id, 131, 61);
  XWindowAttributes a{};
  Window w = Mapped(131, 61, &a);
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(HasState(w, "_NET_WM_STATE_SKIP_TASKBAR"));
}

}  // namespace
}  // namespace miniwin::backend
