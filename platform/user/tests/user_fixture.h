// A headless display and a window class whose behaviour each test supplies.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/backend/headless/video_headless.h"
#include "platform/gdi/gdi.h"
#include "platform/user/paintdc.h"
#include "platform/user/winuser.h"

namespace usertest {

using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

// Handlers keyed by HWND, filled in by TestProc at WM_NCCREATE and emptied in TearDown.
inline std::map<HWND, Handler>& Handlers() {
  static std::map<HWND, Handler> h;
  return h;
}
// Carries a handler from Make into TestProc, since the HWND is only known once the window
// procedure first runs; Make empties it again so windows created elsewhere, such as dialog
// controls of these classes, get none.
inline Handler& PendingHandler() {
  static Handler h;
  return h;
}

// Every message each window received, in order.
inline std::vector<std::pair<HWND, UINT>>& Log() {
  static std::vector<std::pair<HWND, UINT>> log;
  return log;
}

inline LRESULT CALLBACK TestProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The handler is stored only at WM_NCCREATE, so earlier messages find none; every message is
  // logged, even ones a handler answers, and a handler returning nullopt falls through to
  // DefWindowProc.
  if (m == WM_NCCREATE && PendingHandler()) Handlers()[h] = PendingHandler();
  Log().emplace_back(h, m);
  auto it = Handlers().find(h);
  if (it != Handlers().end() && it->second) {
    if (auto r = it->second(h, m, w, l)) return *r;
  }
  return DefWindowProc(h, m, w, l);
}

inline void RegisterTestClasses() {
  // The static's initializer runs once per process, so the classes are registered only by the
  // first SetUp.
  static bool done = [] {
    WNDCLASS wc;
    wc.lpfnWndProc = TestProc;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = u"TestPlain";
    RegisterClass(&wc);
    // TestDbl is TestPlain plus CS_DBLCLKS; TestBare has no brush, so default erasing paints
    // nothing.
    wc.style = CS_DBLCLKS;
    wc.lpszClassName = u"TestDbl";
    RegisterClass(&wc);
    wc.style = 0;
    wc.hbrBackground = nullptr;
    wc.lpszClassName = u"TestBare";
    RegisterClass(&wc);
    return true;
  }();
  (void)done;
}

class UserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    miniwin::backend::UseHeadlessVideo();
    video = miniwin::backend::Headless();
    RegisterTestClasses();
    Log().clear();
  }
  void TearDown() override {
    // Some windows are already gone by now, hence IsWindow; handlers are cleared only after the
    // pump, so they still see destruction messages.
    for (HWND h : created)
      if (IsWindow(h)) DestroyWindow(h);
    Pump();
    Handlers().clear();
  }

  HWND Make(const char16_t* cls, DWORD style, DWORD exStyle, RECT r, HWND parent = nullptr, int id = 0,
            Handler handler = nullptr) {
    PendingHandler() = std::move(handler);
    HWND h = CreateWindowEx(exStyle, cls, u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                            reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
    PendingHandler() = nullptr;
    created.push_back(h);
    return h;
  }

  // Runs the queue until it is empty.
  static void Pump() {
    MSG m;
    // The 10000 cap keeps a queue that keeps refilling from hanging a test.
    for (int i = 0; i < 10000 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }

  static int Count(HWND h, UINT msg) {
    int n = 0;
    for (auto& [w, m] : Log())
      if (w == h && m == msg) ++n;
    return n;
  }

  static std::vector<UINT> MessagesOf(HWND h, std::initializer_list<UINT> only) {
    std::vector<UINT> out;
    for (auto& [w, m] : Log())
      if (w == h && std::find(only.begin(), only.end(), m) != only.end()) out.push_back(m);
    return out;
  }

  miniwin::backend::OsWindowId Os(HWND top) const {
    RECT r;
    GetWindowRect(top, &r);
    // Takes the OS window found at the window's top-left corner, which must be this window's own.
    return video->WindowAt(POINT{r.left, r.top});
  }

  miniwin::backend::HeadlessVideo* video = nullptr;
  std::vector<HWND> created;
};

// Fills a rectangle with one surface pixel value (0x00RRGGBB).
inline void Fill(HDC dc, RECT r, std::uint32_t px) {
  HBRUSH b = CreateSolidBrush(miniwin::gdi::ToColorRef(px));
  FillRect(dc, &r, b);
  DeleteObject(b);
}

}  // namespace usertest
