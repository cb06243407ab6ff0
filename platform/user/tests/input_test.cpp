/*
 * Tests how the headless backend's pointer, key, idle and cross-thread events turn into window
 * messages: double-click rules, key flags and client coordinates on mouse messages, transparent
 * hit testing, caption dragging, focus and F1 help, screen-saver offers, sends into a modal loop,
 * and wake-ups of a thread asleep in the backend. Each test builds windows through the fixture's
 * Make with a handler that answers hit tests or records messages. It then drives the fake display
 * through video and Pumps the queue before checking the fixture's log or its own records.
 */
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/user/tests/user_fixture.h"

using namespace usertest;
namespace be = miniwin::backend;

namespace {

class InputTest : public UserTest {};

TEST_F(InputTest, DoubleClicksOnlyForClassesThatAskAndAlwaysInTheFrame) {
  struct Case {
    const char16_t* cls;
    LRESULT hit;
    std::vector<UINT> want;
  };
  // Two clicks 100 ms apart at one point: only the CS_DBLCLKS class turns the second client press
  // into WM_LBUTTONDBLCLK, while a non-client hit (HTSYSMENU) gets WM_NCLBUTTONDBLCLK even for the
  // plain class.
  std::vector<Case> cases{
      {u"TestDbl", HTCLIENT, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
      {u"TestPlain", HTCLIENT, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {u"TestPlain", HTSYSMENU, {WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_NCLBUTTONDBLCLK, WM_NCLBUTTONUP}},
  };
  for (const Case& c : cases) {
    // The window spans 100..200 on both axes, so (150, 150) lies inside, and its handler reports
    // c.hit for every point.
    HWND top = Make(c.cls, WS_POPUP | WS_VISIBLE, 0, {100, 100, 200, 200}, nullptr, 0,
                    [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                      if (m == WM_NCHITTEST) return c.hit;
                      return std::nullopt;
                    });
    // Draining the creation messages first leaves only the clicks in the log.
    Pump();
    Log().clear();
    video->Click(POINT{150, 150});
    video->Advance(100);
    video->Click(POINT{150, 150});
    Pump();
    // c.cls[4] is 'D' for "TestDbl" and 'P' for "TestPlain", which picks the wording of the
    // failure message.
    EXPECT_EQ(MessagesOf(top, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_NCLBUTTONDOWN, WM_NCLBUTTONUP,
                               WM_NCLBUTTONDBLCLK}),
              c.want)
        << "class " << (c.cls[4] == 'D' ? "with" : "without") << " double-clicks, hit " << c.hit;
    // The third click of a run is a plain press again.
    Log().clear();
    // Another 100 ms is the same gap as the pair above, yet no double-click may follow, so a
    // completed double-click must start a fresh run.
    video->Advance(100);
    video->Click(POINT{150, 150});
    Pump();
    EXPECT_EQ(Count(top, WM_LBUTTONDBLCLK) + Count(top, WM_NCLBUTTONDBLCLK), 0);
    DestroyWindow(top);
  }
}

TEST_F(InputTest, MouseMessagesCarryKeyFlagsAndClientPoints) {
  std::vector<std::tuple<UINT, WPARAM, LPARAM>> got;
  int hitTests = 0;
  HWND top = Make(u"TestPlain", WS_POPUP | WS_VISIBLE, 0, {100, 100, 300, 200});
  // The top window has no frame, so the child's client origin is screen (100 + 50, 100 + 20) =
  // (150, 120), and the pointer at (160, 130) is client (10, 10).
  HWND child = Make(u"TestPlain", WS_CHILD | WS_VISIBLE, 0, {50, 20, 150, 80}, top, 0,
                    [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
                      if (m == WM_NCHITTEST) ++hitTests;
                      if (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) got.emplace_back(m, w, l);
                      return std::nullopt;
                    });
  Pump();
  // Modifiers passed with each event become MK_ flags, and MK_LBUTTON reflects the button after
  // the event: set on the press and on the move while held, clear on the release, whose wParam is
  // 0 since it passes no modifiers.
  video->MovePointer(POINT{160, 130}, be::kModShift);
  video->Press(be::kButtonLeft, be::kModCtrl);
  video->MovePointer(POINT{161, 131}, be::kModShift | be::kModCtrl);
  video->Release(be::kButtonLeft);
  Pump();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], std::make_tuple(WM_MOUSEMOVE, MK_SHIFT, MAKELPARAM(10, 10)));
  EXPECT_EQ(got[1], std::make_tuple(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(10, 10)));
  EXPECT_EQ(got[2], std::make_tuple(WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT | MK_CONTROL, MAKELPARAM(11, 11)));
  EXPECT_EQ(got[3], std::make_tuple(WM_LBUTTONUP, WPARAM{0}, MAKELPARAM(11, 11)));
  // One WM_NCHITTEST for each of the four pointer events.
  EXPECT_EQ(hitTests, 4);
  (void)child;
}

TEST_F(InputTest, TransparentHitFallsThroughToParent) {
  HWND top = Make(u"TestPlain", WS_POPUP | WS_VISIBLE, 0, {0, 0, 100, 100});
  HWND label = Make(u"TestPlain", WS_CHILD | WS_VISIBLE, 0, {10, 10, 50, 50}, top, 0,
                    [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                      if (m == WM_NCHITTEST) return HTTRANSPARENT;
                      return std::nullopt;
                    });
  Pump();
  Log().clear();
  // (20, 20) is inside the label (10..50), but its HTTRANSPARENT answer sends the press to top
  // beneath it.
  video->Click(POINT{20, 20});
  Pump();
  EXPECT_EQ(Count(label, WM_LBUTTONDOWN), 0);
  EXPECT_EQ(Count(top, WM_LBUTTONDOWN), 1);
}

TEST_F(InputTest, CaptionDragMovesWindowWithMoveOnEveryStep) {
  std::vector<POINT> moves;
  // 299 x 154 at (100, 100); every point reports HTCAPTION, so a left press anywhere starts a
  // move.
  HWND top = Make(u"TestDbl", WS_POPUP | WS_VISIBLE, 0, {100, 100, 399, 254}, nullptr, 0,
                  [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
                    if (m == WM_NCHITTEST) return HTCAPTION;
                    if (m == WM_MOVE) moves.push_back(POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
                    return std::nullopt;
                  });
  Pump();
  // Discards WM_MOVE from creation so that only the drag steps are counted.
  moves.clear();
  video->MovePointer(POINT{120, 110});
  video->Press(be::kButtonLeft);
  Pump();
  for (int step = 1; step <= 5; ++step) {
    // Each step moves the pointer by (7, 3) and the window by the same offset, so after step 5 it
    // sits 35 right and 15 down at (135, 115).
    video->MovePointer(POINT{120 + step * 7, 110 + step * 3});
    Pump();
  }
  video->Release(be::kButtonLeft);
  Pump();
  ASSERT_EQ(moves.size(), 5u);
  // Without a frame the client origin that WM_MOVE reports equals the window origin, 100 + 7 *
  // step by 100 + 3 * step.
  for (int step = 1; step <= 5; ++step) EXPECT_EQ(moves[step - 1], (POINT{100 + step * 7, 100 + step * 3}));
  RECT r;
  GetWindowRect(top, &r);
  EXPECT_EQ(r, (RECT{135, 115, 434, 269}));
  // The backend's own rect for the OS window must agree, so the move reached the display and not
  // just the HWND.
  EXPECT_EQ(video->GetRect(Os(top)), r);
  // Released: further pointer motion no longer moves it.
  video->MovePointer(POINT{300, 300});
  Pump();
  EXPECT_EQ(moves.size(), 5u);
  // A double-click on the caption is the frame's, not a second move.
  video->Advance(1000);
  video->Click(POINT{140, 120});
  video->Click(POINT{140, 120});
  Pump();
  EXPECT_EQ(Count(top, WM_NCLBUTTONDBLCLK), 1);
}

TEST_F(InputTest, KeysGoToFocusAndF1AsksForHelpUpTheTree) {
  int helps = 0;
  HWND top = Make(u"TestPlain", WS_POPUP | WS_VISIBLE, 0, {0, 0, 100, 100}, nullptr, 0,
                  [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                    if (m == WM_HELP) ++helps;
                    return std::nullopt;
                  });
  HWND edit = Make(u"TestPlain", WS_CHILD | WS_VISIBLE, 0, {0, 0, 10, 10}, top);
  // Keys go to the focus window, the child, not to the top-level window.
  SetFocus(edit);
  Pump();
  Log().clear();
  // Only the 'A' press carries a character, so it alone yields WM_CHAR between its down and up;
  // each F1 gives just down and up.
  video->Key('A', 0, U'a');
  video->Key(VK_F1);
  video->Key(VK_F1, be::kModShift);
  Pump();
  EXPECT_EQ(MessagesOf(edit, {WM_KEYDOWN, WM_CHAR, WM_KEYUP}),
            (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_KEYUP}));
  // The child's handler is empty, so the one WM_HELP top receives for plain F1 got there through
  // default handling; Shift+F1 produces none.
  EXPECT_EQ(helps, 1);
}

TEST_F(InputTest, ScreenSaverHeldOffOnlyWhileForegroundSwallowsTheOffer) {
  bool swallow = true;
  HWND top = Make(u"TestPlain", WS_POPUP | WS_VISIBLE, 0, {0, 0, 100, 100}, nullptr, 0,
                  [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
                    // The low four bits of a system command are masked off before comparing, since
                    // the system uses them internally; returning 0 declines the screen saver.
                    if (m == WM_SYSCOMMAND && (w & 0xFFF0) == SC_SCREENSAVE && swallow) return 0;
                    return std::nullopt;
                  });
  // Six seconds of idle time is expected to pass the point where the offer is made to the
  // foreground window.
  video->Advance(6000);
  Pump();
  EXPECT_TRUE(video->ScreenSaverInhibited());
  EXPECT_GE(Count(top, WM_SYSCOMMAND), 1);
  swallow = false;
  video->Advance(6000);
  Pump();
  // Once the offer goes on to default handling, the inhibition has lapsed by the next idle period.
  EXPECT_FALSE(video->ScreenSaverInhibited());
}

TEST_F(InputTest, WorkerSendsIntoWindowWhoseThreadSitsInModalLoop) {
  std::atomic<LRESULT> answer{0};
  HWND top = Make(u"TestPlain", WS_POPUP | WS_VISIBLE, 0, {0, 0, 100, 100}, nullptr, 0,
                  [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
                    // Returns twice wParam, so the worker's send of 21 gets 42.
                    if (m == WM_APP) return static_cast<LRESULT>(w * 2);
                    return std::nullopt;
                  });
  struct Args {
    HWND target;
    std::atomic<LRESULT>* answer;
  } args{top, &answer};
  HANDLE worker = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* a = static_cast<Args*>(p);
        *a->answer = SendMessage(a->target, WM_APP, 21, 0);
        // The send may be answered before the box is up; wait until the box is the
        // foreground window, then close it as a user would.
        for (int i = 0; i < 500 && GetForegroundWindow() == a->target; ++i) Sleep(10);
        // After at most 500 waits of 10 ms the foreground window is taken to be the box, and a
        // posted Return key-down closes it with IDOK.
        PostMessage(GetForegroundWindow(), WM_KEYDOWN, VK_RETURN, 0);
        return 0;
      },
      &args, 0, nullptr);
  // The worker's send is handled while this thread sits in the message box's modal loop, and the
  // call returns only after the posted Return.
  EXPECT_EQ(MessageBox(top, u"Please enter a positive integer.", u"Metrova", MB_OK), IDOK);
  EXPECT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0);
  CloseHandle(worker);
  EXPECT_EQ(answer.load(), 42);
  // The owner must be enabled again after the box closes.
  EXPECT_TRUE(IsWindowEnabled(top));
}

// An idle window thread sleeps in the windowing backend instead of polling it, and
// whatever another thread does for it (a post, a send, an event it waits on) ends
// that sleep: no wait here may run out.
TEST_F(InputTest, IdleThreadSleepsInTheBackendUntilAnotherThreadWakesIt) {
  // Backend waits of this thread may sleep up to 2 seconds; a wait that reaches the limit is
  // counted by WaitsRunOut, which must stay 0.
  video->SleepInWaits(std::chrono::seconds(2));
  HWND top = Make(u"TestPlain", WS_POPUP | WS_VISIBLE, 0, {0, 0, 100, 100}, nullptr, 0,
                  [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
                    if (m == WM_APP) return static_cast<LRESULT>(w + 1);
                    return std::nullopt;
                  });
  Pump();
  HANDLE ready = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  const DWORD self = GetCurrentThreadId();
  constexpr int kRounds = 20;
  std::atomic<int> answered{0}, signals{0};
  std::atomic<bool> finished{false};
  // Each round posts a thread message numbered i, sends WM_APP with i expecting i + 1, then sets
  // the event and waits until the main loop has counted that signal, so the auto-reset event is
  // never set twice before one wait sees it.
  std::thread other([&] {
    // A wait that ran out is a missed wake-up: stop there rather than sit out the
    // limit on every round.
    for (int i = 0; i < kRounds && video->WaitsRunOut() == 0; ++i) {
      // Each round gives the window thread time to fall asleep first.
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      PostThreadMessage(self, WM_APP + 1, i, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      if (SendMessage(top, WM_APP, i, 0) == i + 1) ++answered;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      SetEvent(ready);
      while (signals.load() <= i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Set before the last SetEvent, so the loop woken by it sees finished and exits.
    finished = true;
    SetEvent(ready);
  });
  int posts = 0;
  while (!finished) {
    // An unbounded wait that any post, incoming send or the event must end; sends are dispatched
    // inside the wait and PeekMessage, never through the queue loop.
    const DWORD r = MsgWaitForMultipleObjects(1, &ready, FALSE, INFINITE, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) ++signals;
    MSG m;
    // posts only advances when wParam equals the count so far, so a lost or reordered post leaves
    // it below kRounds.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
      if (m.message == WM_APP + 1 && m.wParam == static_cast<WPARAM>(posts)) ++posts;
  }
  other.join();
  CloseHandle(ready);
  EXPECT_EQ(posts, kRounds);
  EXPECT_EQ(answered.load(), kRounds);
  // At least one backend wait per round shows the thread slept instead of polling.
  EXPECT_GE(video->Waits(), kRounds);
  EXPECT_EQ(video->WaitsRunOut(), 0);
  // Back to waits without sleeping, so later tests are not slowed.
  video->SleepInWaits(std::chrono::milliseconds(0));
}

}  // namespace
