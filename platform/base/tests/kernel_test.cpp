/*
 * Checks the kernel layer through its public functions: events and waits, thread creation and
 * suspension, message posting, sending and retrieving, timers, and locating the program and its
 * data files. Most tests start a layer thread with LayerThread, signal it with events or posts,
 * and check its exit code, which encodes what it saw as a small number. The send tests pair an
 * owning thread that registers a fake window with a sending thread, covering waits that are not
 * message loops, sends that cross in both directions, and an owner that ends without answering.
 * The module tests use the real executable link, then a FakeSystem executable inside a temporary
 * tree.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/backend/tests/fake_system.h"
#include "platform/base/datapath.h"
#include "platform/base/msgqueue.h"
#include "platform/base/winbase.h"

namespace {

using miniwin::base::RegisterWindowTarget;
using miniwin::base::UnregisterWindowTarget;

// The handles are only keys in the window table and are never dereferenced; each n gives a
// distinct value.
HWND FakeWindow(ULONG_PTR n) { return reinterpret_cast<HWND>(0x5000 + n * 16); }

// Runs a function on a thread of the layer and owns its handle.
struct LayerThread {
  std::function<DWORD()> body;
  HANDLE handle = nullptr;
  DWORD id = 0;
  explicit LayerThread(std::function<DWORD()> fn, DWORD flags = 0) : body(std::move(fn)) {
    // The thread receives this object's address, so a LayerThread must stay in place until the
    // thread has finished.
    handle = CreateThread(nullptr, 0, [](LPVOID p) { return static_cast<LayerThread*>(p)->body(); }, this, flags, &id);
  }
  // This waits up to 10 s, then reads the exit code, which is still STILL_ACTIVE if the wait
  // failed.
  DWORD Join() {
    EXPECT_EQ(WaitForSingleObject(handle, 10000), WAIT_OBJECT_0) << "thread did not end";
    DWORD code = 0;
    GetExitCodeThread(handle, &code);
    return code;
  }
  // Only the handle is closed here; the thread is not joined.
  ~LayerThread() { CloseHandle(handle); }
};

TEST(Events, AutomaticResetReleasesOneWaitManualStaysSignalled) {
  HANDLE autoEv = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  HANDLE manualEv = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(manualEv, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manualEv, 0), WAIT_OBJECT_0);
  ResetEvent(manualEv);
  EXPECT_EQ(WaitForSingleObject(manualEv, 0), WAIT_TIMEOUT);
  HANDLE both[] = {autoEv, manualEv};
  SetEvent(manualEv);
  // autoEv was consumed above, so only the manual event at index 1 is signaled.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  // Waiting for all fails because autoEv is unsignaled, even though the manual event is set.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  CloseHandle(autoEv);
  CloseHandle(manualEv);
}

TEST(Events, BadHandlesFailCleanly) {
  HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(ev));
  EXPECT_FALSE(CloseHandle(ev));
  EXPECT_FALSE(SetEvent(ev));
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(ResumeThread(ev), static_cast<DWORD>(-1));
}

TEST(Events, SetFromAnotherThreadWakesTheWaiter) {
  HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  LayerThread t([&] {
    Sleep(20);
    SetEvent(ev);
    return 0u;
  });
  EXPECT_EQ(WaitForSingleObject(ev, 5000), WAIT_OBJECT_0);
  t.Join();
  CloseHandle(ev);
}

TEST(Threads, SuspendedThreadRunsOnlyAfterResumeAndReportsItsExitCode) {
  std::atomic<bool> ran{false};
  LayerThread t(
      [&] {
        ran = true;
        return 42u;
      },
      CREATE_SUSPENDED);
  Sleep(30);
  EXPECT_FALSE(ran);
  DWORD code = 0;
  GetExitCodeThread(t.handle, &code);
  EXPECT_EQ(code, STILL_ACTIVE);
  // ResumeThread returns the previous suspend count, which is 1 for a thread created suspended.
  EXPECT_EQ(ResumeThread(t.handle), 1u);
  EXPECT_EQ(t.Join(), 42u);
  EXPECT_TRUE(ran);
}

TEST(Threads, MessagesPostedBeforeTheThreadLooksAreKept) {
  LayerThread t(
      [] {
        MSG m;
        std::vector<UINT> seen;
        while (GetMessage(&m, nullptr, 0, 0)) seen.push_back(m.message);
        // The WM_QUIT posted with wParam 7 ends the loop after two messages, giving 2 * 100 + 7 =
        // 207.
        return static_cast<DWORD>(seen.size() * 100 + m.wParam);
      },
      CREATE_SUSPENDED);
  EXPECT_TRUE(PostThreadMessage(t.id, WM_APP, 0, 0));
  EXPECT_TRUE(PostThreadMessage(t.id, WM_APP + 1, 0, 0));
  EXPECT_TRUE(PostThreadMessage(t.id, WM_QUIT, 7, 0));
  ResumeThread(t.handle);
  EXPECT_EQ(t.Join(), 207u);  // two messages, then the quit with its code
}

TEST(Queue, PostQuitMessageEndsGetMessageAfterPostedMessages) {
  LayerThread t([] {
    PostMessage(nullptr, WM_APP, 0, 0);
    PostQuitMessage(3);
    MSG m;
    int before = 0;
    while (GetMessage(&m, nullptr, 0, 0)) ++before;
    // One posted message is seen before the quit code 3, giving 1 * 10 + 3 = 13.
    return static_cast<DWORD>(before * 10 + m.wParam);
  });
  EXPECT_EQ(t.Join(), 13u);
}

TEST(Queue, PeekSeesQuitAmongOtherMessagesWithoutDispatching) {
  LayerThread t([] {
    PostMessage(nullptr, WM_APP, 0, 0);
    // A posted WM_QUIT is an ordinary queued message to PeekMessage, returned in its place between
    // the other two.
    PostMessage(nullptr, WM_QUIT, 0, 0);
    PostMessage(nullptr, WM_APP + 2, 0, 0);
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
      if (m.message == WM_QUIT) return 1u;
    return 0u;
  });
  EXPECT_EQ(t.Join(), 1u);
}

TEST(SendMessage, RunsOnTheOwningThreadWhileItWaitsInALayerWait) {
  const HWND wnd = FakeWindow(1);
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE never = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> ranOn{0};
  LayerThread owner([&] {
    RegisterWindowTarget(wnd, [&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
      ranOn = GetCurrentThreadId();
      return msg == WM_APP ? static_cast<LRESULT>(w * 2) : 0;
    });
    SetEvent(ready);
    // Not a message loop: a plain wait must still answer sends.
    WaitForSingleObject(never, 300);
    UnregisterWindowTarget(wnd);
    return 0u;
  });
  WaitForSingleObject(ready, 5000);
  // The procedure doubles wParam, so 21 comes back as 42.
  EXPECT_EQ(SendMessage(wnd, WM_APP, 21, 0), 42);
  EXPECT_EQ(ranOn.load(), owner.id);
  owner.Join();
  EXPECT_EQ(SendMessage(wnd, WM_APP, 21, 0), 0) << "a forgotten window answers nothing";
  CloseHandle(ready);
  CloseHandle(never);
}

TEST(SendMessage, TwoThreadsSendingToEachOtherBothComplete) {
  const HWND a = FakeWindow(2), b = FakeWindow(3);
  HANDLE aReady = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE bReady = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  auto side = [](HWND mine, HWND other, HANDLE myReady, HANDLE otherReady) {
    return [=]() -> DWORD {
      RegisterWindowTarget(mine, [](HWND, UINT, WPARAM w, LPARAM) -> LRESULT { return static_cast<LRESULT>(w + 1); });
      SetEvent(myReady);
      WaitForSingleObject(otherReady, 5000);
      LRESULT r = 0;
      // Each side sends while the other is sending too, so both rely on answering incoming sends
      // while they wait.
      for (int i = 0; i < 200; ++i) r += SendMessage(other, WM_APP, static_cast<WPARAM>(i), 0);
      // Keep answering until the other side is done too.
      Sleep(100);
      UnregisterWindowTarget(mine);
      return static_cast<DWORD>(r);
    };
  };
  LayerThread ta(side(a, b, aReady, bReady));
  LayerThread tb(side(b, a, bReady, aReady));
  // The other side answers each i with i + 1, and the 200 answers sum to 200 * 201 / 2 = 20100.
  EXPECT_EQ(ta.Join(), 20100u);  // sum of i+1 for i < 200
  EXPECT_EQ(tb.Join(), 20100u);
  CloseHandle(aReady);
  CloseHandle(bReady);
}

TEST(SendMessage, ASenderIsReleasedWhenTheOwnerThreadEnds) {
  const HWND wnd = FakeWindow(4);
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  LayerThread owner([&] {
    RegisterWindowTarget(wnd, [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 5; });
    SetEvent(ready);
    // Ends without ever waiting in the layer, so the send is never run.
    while (WaitForSingleObject(release, 0) != WAIT_OBJECT_0) {
    }
    return 0u;
  });
  WaitForSingleObject(ready, 5000);
  // The send gives 5 if the owner's zero-timeout waits answer it, or 0 if it is answered only when
  // the owner's thread ends. The added 100 tells either case from a thread that did not finish.
  LayerThread sender([&] { return static_cast<DWORD>(SendMessage(wnd, WM_APP, 0, 0) + 100); });
  Sleep(50);
  SetEvent(release);
  DWORD r = sender.Join();
  EXPECT_TRUE(r == 100u || r == 105u) << r;
  owner.Join();
  CloseHandle(ready);
  CloseHandle(release);
}

TEST(Queue, MessagesForAForgottenWindowAreDropped) {
  const HWND wnd = FakeWindow(5);
  int handled = 0;
  RegisterWindowTarget(wnd, [&](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++handled; });
  ASSERT_TRUE(PostMessage(wnd, WM_APP, 0, 0));
  UnregisterWindowTarget(wnd);
  // The second post fails because the window is no longer registered; the first stays in the
  // queue.
  EXPECT_FALSE(PostMessage(wnd, WM_APP, 0, 0));
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_EQ(handled, 0);
}

TEST(Queue, MsgWaitWakesForAPostAndForAnEvent) {
  HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE drained = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  LayerThread t([&] {
    // With one handle, WAIT_OBJECT_0 + 1 signals queue input, so the post gives 1 here and the
    // event later gives 0, encoded as 1 * 10 + 0.
    DWORD first = MsgWaitForMultipleObjects(1, &ev, FALSE, 5000, QS_ALLEVENTS);
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    SetEvent(drained);
    DWORD second = MsgWaitForMultipleObjects(1, &ev, FALSE, 5000, QS_ALLEVENTS);
    return first * 10 + second;
  });
  Sleep(20);
  PostThreadMessage(t.id, WM_APP, 0, 0);
  // The event comes only once the message was taken, however late the thread ran.
  ASSERT_EQ(WaitForSingleObject(drained, 5000), WAIT_OBJECT_0);
  SetEvent(ev);
  EXPECT_EQ(t.Join(), 10u);  // the message (index 1), then the event (index 0)
  CloseHandle(drained);
  CloseHandle(ev);
}

TEST(Timers, FireRepeatedlyUntilKilled) {
  const HWND wnd = FakeWindow(6);
  int ticks = 0;
  RegisterWindowTarget(wnd, [&](HWND, UINT msg, WPARAM id, LPARAM) -> LRESULT {
    if (msg == WM_TIMER && id == 9 && ++ticks == 3) KillTimer(wnd, 9);
    return 0;
  });
  // A 5 ms window timer; the procedure kills it on its third tick.
  ASSERT_EQ(SetTimer(wnd, 9, 5, nullptr), 9u);
  const DWORD start = GetTickCount();
  MSG m;
  while (ticks < 3 && GetTickCount() - start < 5000) {
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLEVENTS) == WAIT_OBJECT_0)
      while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  EXPECT_EQ(ticks, 3);
  // The timer was already removed by the procedure, so nothing is found.
  EXPECT_FALSE(KillTimer(wnd, 9));
  // With no timers left, a timer-only wait can only time out.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 30, QS_TIMER), WAIT_TIMEOUT);
  UnregisterWindowTarget(wnd);
}

}  // namespace

namespace {

// The program's own path in full, and a buffer too small for it gets the cut path,
// its size as the result and ERROR_INSUFFICIENT_BUFFER.
TEST(Module, FileNameIsTheRunningProgramAndReportsAShortBuffer) {
  char link[4096];
  // readlink does not append a terminator, so only n characters are used.
  ssize_t n = readlink("/proc/self/exe", link, sizeof link);
  ASSERT_GT(n, 0);
  std::u16string expected(link, link + n);

  std::vector<WCHAR> full(expected.size() + 1, u'#');
  EXPECT_EQ(GetModuleFileName(nullptr, full.data(), static_cast<DWORD>(full.size())), expected.size());
  EXPECT_EQ(std::u16string(full.data()), expected);

  WCHAR small[8];
  // Eight units hold seven characters and the terminator, and the full buffer size is returned.
  EXPECT_EQ(GetModuleFileName(nullptr, small, 8), 8u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(small), expected.substr(0, 7));
}

// Data files named relative to the program are found beside it, then in the
// installed data folder, never in the working directory, wherever it was started.
TEST(Module, DataFilesAreFoundFromTheProgramsPlace) {
  char tmpl[] = "/tmp/datapath-test.XXXXXX";
  const std::filesystem::path root = mkdtemp(tmpl);
  // A program in lib/mini, installed data in share/mini and a working directory holding a decoy
  // copy of the font.
  const auto bin = root / "lib" / "mini", share = root / "share" / "mini", cwd = root / "elsewhere";
  for (const auto& d : {bin, share / "system", cwd / "system"}) std::filesystem::create_directories(d);
  for (const auto& f : {bin / "beside.txt", share / "system" / "font.ttf", cwd / "system" / "font.ttf"})
    std::ofstream(f) << "x";
  miniwin::backend::FakeSystem os;
  os.executable = (bin / "tonaro").string();
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  EXPECT_EQ(miniwin::DataFilePath("beside.txt"), (bin / "beside.txt").string());
  // The backslashes become slashes. The font is absent beside the program, so it is found in the
  // installed folder, which this expects to resolve to share/mini from lib/mini, not in the
  // working directory.
  EXPECT_EQ(miniwin::DataFilePath(".\\system\\font.ttf"), (share / "system" / "font.ttf").string());
  // A file found nowhere is still named beside the program.
  EXPECT_EQ(miniwin::DataFilePath("missing.chm"), (bin / "missing.chm").string());
  EXPECT_EQ(miniwin::DataFilePath("/abs/../file"), "/file");
  os.executable = "";  // the OS cannot tell
  // With no known executable there are no folders, and a relative name gives an empty path.
  EXPECT_EQ(miniwin::DataFilePath("beside.txt"), "");
  std::filesystem::current_path(old);
  std::filesystem::remove_all(root);
}

}  // namespace
