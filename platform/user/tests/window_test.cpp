/*
 * Exercises the window layer through its public calls, on a fixture that makes windows of a plain
 * test class and reads back the messages they received through Log, Count and MessagesOf. The
 * fixture also exposes the backend as video, so tests can check the OS window each top-level
 * window maps to. Each test builds a small tree and drives it with the layer's calls. It then
 * checks the message order, the geometry the layer reports, or the flags and rectangles the
 * backend holds.
 */
#include <optional>

#include "platform/user/tests/user_fixture.h"

using namespace usertest;

namespace {

class WindowTest : public UserTest {};

// Builds a chain of three windows (top, a inside top, b inside a). Destruction must send
// WM_DESTROY from the root down and WM_NCDESTROY from the leaf up, and every handle must be dead
// afterwards.
TEST_F(WindowTest, DestroyOrderAndDeadHandles) {
  HWND top = Make(u"TestPlain", WS_POPUP, 0, {10, 10, 210, 110});
  HWND a = Make(u"TestPlain", WS_CHILD | WS_VISIBLE, 0, {0, 0, 50, 50}, top, 7);
  HWND b = Make(u"TestPlain", WS_CHILD | WS_VISIBLE, 0, {60, 0, 90, 50}, a, 8);
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
  EXPECT_EQ(GetDlgItem(top, 7), a);
  EXPECT_EQ(GetDlgCtrlID(b), 8);
  EXPECT_EQ(GetParent(b), a);
  Log().clear();
  ASSERT_TRUE(DestroyWindow(top));
  std::vector<std::pair<HWND, UINT>> seq;
  for (auto& e : Log())
    if (e.second == WM_DESTROY || e.second == WM_NCDESTROY) seq.push_back(e);
  std::vector<std::pair<HWND, UINT>> want{{top, WM_DESTROY}, {a, WM_DESTROY}, {b, WM_DESTROY},
                                          {b, WM_NCDESTROY}, {a, WM_NCDESTROY}, {top, WM_NCDESTROY}};
  EXPECT_EQ(seq, want);
  // Each call on a dead handle fails as it would for a handle that never existed: FALSE, or 0 from
  // SendMessage.
  for (HWND h : {top, a, b}) {
    EXPECT_FALSE(IsWindow(h));
    RECT r;
    EXPECT_FALSE(GetWindowRect(h, &r));
    EXPECT_FALSE(SetWindowText(h, u"x"));
    EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(h, WM_GETTEXTLENGTH, 0, 0), 0);
    EXPECT_FALSE(DestroyWindow(h));
  }
}

TEST_F(WindowTest, PostedMessageToDestroyedWindowIsDropped) {
  HWND top = Make(u"TestPlain", WS_POPUP, 0, {0, 0, 50, 50});
  // The message is queued while the window lives; destroying the window before the pump runs is
  // expected to drop it.
  ASSERT_TRUE(PostMessage(top, WM_APP + 5, 0, 0));
  DestroyWindow(top);
  Pump();
  EXPECT_EQ(Count(top, WM_APP + 5), 0);
}

TEST_F(WindowTest, CoordinatesThroughNestedFrames) {
  HWND top = Make(u"TestPlain", WS_POPUP | WS_VISIBLE, 0, {100, 50, 400, 250});
  HWND framed = Make(u"TestPlain", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, {10, 20, 110, 120}, top);
  HWND inner = Make(u"TestPlain", WS_CHILD | WS_VISIBLE, 0, {5, 6, 25, 26}, framed);
  RECT r;
  GetWindowRect(inner, &r);
  // Only framed has a frame, one pixel per side from WS_BORDER. So inner's screen corner is top's
  // corner, plus framed's offset, plus that pixel, plus inner's offset: (116, 77).
  EXPECT_EQ(r, (RECT{100 + 10 + 1 + 5, 50 + 20 + 1 + 6, 100 + 10 + 1 + 25, 50 + 20 + 1 + 26}));
  GetClientRect(framed, &r);
  // framed is 100 by 100 with one pixel off each side, leaving 98 by 98.
  EXPECT_EQ(r, (RECT{0, 0, 98, 98}));
  POINT p{0, 0};
  ClientToScreen(inner, &p);
  // inner has no frame, so its client origin is its window corner, (116, 77).
  EXPECT_EQ(p, (POINT{116, 77}));
  ScreenToClient(framed, &p);
  // framed's client origin on screen is (111, 71), so (116, 77) maps back to inner's offset (5,
  // 6).
  EXPECT_EQ(p, (POINT{5, 6}));
  POINT q[2] = {{1, 1}, {2, 3}};
  // Going from inner's client origin (116, 77) to top's (100, 50) shifts every point by (16, 27).
  MapWindowPoints(inner, top, q, 2);
  EXPECT_EQ(q[0], (POINT{17, 28}));
  EXPECT_EQ(q[1], (POINT{18, 30}));
  // A null target stands for the screen, so top's client origin (100, 50) is added: (17, 28)
  // becomes (117, 78).
  MapWindowPoints(top, nullptr, q, 1);
  EXPECT_EQ(q[0], (POINT{117, 78}));
}

TEST_F(WindowTest, TopmostBandAndTaskbarFollowStyleAndZOrder) {
  HWND top = Make(u"TestPlain", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW | WS_EX_APPWINDOW, {10, 10, 110, 60});
  auto os = Os(top);
  ASSERT_NE(os, 0u);
  // WS_EX_APPWINDOW keeps the window on the taskbar even though WS_EX_TOOLWINDOW is also set.
  EXPECT_TRUE(video->Find(os)->flags.taskbar);
  EXPECT_FALSE(video->Find(os)->flags.topmost);
  // The toggle a caption-less tool window does: leave the taskbar, then go topmost.
  SetWindowLong(top, GWL_EXSTYLE, GetWindowLong(top, GWL_EXSTYLE) & ~static_cast<LONG>(WS_EX_APPWINDOW));
  // With only WS_EX_TOOLWINDOW left, the backend window is expected to leave the taskbar.
  EXPECT_FALSE(video->Find(os)->flags.taskbar);
  SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(GetWindowLong(top, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(video->Find(os)->flags.topmost);
  RECT r;
  GetWindowRect(top, &r);
  // SWP_NOMOVE and SWP_NOSIZE keep the rectangle while only the topmost band changes.
  EXPECT_EQ(r, (RECT{10, 10, 110, 60}));
  SetWindowPos(top, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_FALSE(GetWindowLong(top, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_FALSE(video->Find(os)->flags.topmost);
}

TEST_F(WindowTest, MaximiseAndRestoreReportSizesAndPlacement) {
  video->SetScreen(RECT{0, 0, 800, 600});
  std::vector<std::pair<WPARAM, LPARAM>> sizes;
  HWND top = Make(u"TestPlain", WS_POPUP | WS_VISIBLE, 0, {30, 40, 329, 194}, nullptr, 0,
                  [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
                    if (m == WM_SIZE) sizes.emplace_back(w, l);
                    return std::nullopt;
                  });
  // Drops the WM_SIZE reports from creation and first showing, so only maximise and restore are
  // checked.
  sizes.clear();
  ShowWindow(top, SW_MAXIMIZE);
  ASSERT_FALSE(sizes.empty());
  // With an 800 by 600 screen and a frameless popup, the maximised client area is the whole
  // screen.
  EXPECT_EQ(sizes.back(), (std::pair<WPARAM, LPARAM>{SIZE_MAXIMIZED, MAKELPARAM(800, 600)}));
  WINDOWPLACEMENT wp;
  GetWindowPlacement(top, &wp);
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  // While maximised, the placement still reports the rectangle from before maximising.
  EXPECT_EQ(wp.rcNormalPosition, (RECT{30, 40, 329, 194}));
  EXPECT_TRUE(IsZoomed(top));
  ShowWindow(top, SW_SHOWNORMAL);
  // Restoring returns to 299 by 154 (329 - 30, 194 - 40).
  EXPECT_EQ(sizes.back(), (std::pair<WPARAM, LPARAM>{SIZE_RESTORED, MAKELPARAM(299, 154)}));
  RECT r;
  GetWindowRect(top, &r);
  EXPECT_EQ(r, (RECT{30, 40, 329, 194}));
  GetWindowPlacement(top, &wp);
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
}

TEST_F(WindowTest, MoveSendsMoveWithClientOrigin) {
  std::vector<LPARAM> moves;
  HWND top = Make(u"TestPlain", WS_POPUP | WS_VISIBLE, 0, {0, 0, 100, 100});
  HWND child = Make(u"TestPlain", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, {0, 0, 20, 20}, top, 0,
                    [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
                      if (m == WM_MOVE) moves.push_back(l);
                      return std::nullopt;
                    });
  moves.clear();
  // The bordered child moves to (10, 12) in top's client area, so its client origin sits one pixel
  // further in.
  MoveWindow(child, 10, 12, 20, 20, TRUE);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0], MAKELPARAM(11, 13));  // client origin, inside the border
  // With both SWP_NOMOVE and SWP_NOSIZE nothing changes, so the new coordinates bring no second
  // WM_MOVE.
  SetWindowPos(child, nullptr, 40, 40, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(moves.size(), 1u);
}

TEST_F(WindowTest, TextRoundTripAndTitle) {
  HWND top = Make(u"TestPlain", WS_POPUP, 0, {0, 0, 10, 10});
  SetWindowText(top, u"Tonaro by Halvern, Inc.");
  WCHAR buf[8];
  // An 8-character buffer takes 7 characters and the terminator; the result counts the characters
  // copied, not the full length.
  EXPECT_EQ(GetWindowText(top, buf, 8), 7);
  EXPECT_EQ(std::u16string(buf), u"Tonaro ");
  // The truncated read leaves the stored text whole: 23 characters.
  EXPECT_EQ(GetWindowTextLength(top), 23);
  // The title is expected on the backend window as well, the last one in the backend's table.
  EXPECT_EQ(video->Windows().rbegin()->second.title, u"Tonaro by Halvern, Inc.");
}

TEST_F(WindowTest, UnknownClassFails) {
  EXPECT_EQ(CreateWindowEx(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  // A child needs a live parent.
  EXPECT_EQ(CreateWindowEx(0, u"TestPlain", u"", WS_CHILD, 0, 0, 1, 1, reinterpret_cast<HWND>(0x999), nullptr,
                           nullptr, nullptr),
            nullptr);
}

TEST_F(WindowTest, ActivationTellsBothWindows) {
  HWND a = Make(u"TestPlain", WS_POPUP | WS_VISIBLE, 0, {0, 0, 50, 50});
  HWND b = Make(u"TestPlain", WS_POPUP | WS_VISIBLE, 0, {100, 0, 150, 50});
  // b was created and shown last, and showing a top-level window activates it.
  EXPECT_EQ(GetForegroundWindow(), b);
  Log().clear();
  SetForegroundWindow(a);
  EXPECT_EQ(GetForegroundWindow(), a);
  // Both the window losing activation and the one gaining it get WM_NCACTIVATE before WM_ACTIVATE.
  EXPECT_EQ(MessagesOf(b, {WM_NCACTIVATE, WM_ACTIVATE}), (std::vector<UINT>{WM_NCACTIVATE, WM_ACTIVATE}));
  EXPECT_EQ(MessagesOf(a, {WM_NCACTIVATE, WM_ACTIVATE}), (std::vector<UINT>{WM_NCACTIVATE, WM_ACTIVATE}));
  EXPECT_EQ(GetFocus(), a);
  ShowWindow(a, SW_HIDE);
  // Hiding the foreground window clears the foreground rather than passing it on to b.
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

}  // namespace
