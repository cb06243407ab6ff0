/*
 * Tests CWinThread. A thread started suspended gets its queued messages once resumed, its
 * PreTranslateMessage counts WM_APP, and WM_QUIT's wParam becomes the exit code. A failing
 * InitInstance skips the loop but still runs ExitInstance. AfxBeginThread runs a worker function
 * with its parameter.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/afx/winthread.h"

namespace {

class CountingThread : public CWinThread {
 public:
  explicit CountingThread(bool initOk) : initOk_(initOk) {}
  BOOL InitInstance() override { return initOk_ ? TRUE : FALSE; }
  // Returns TRUE for every message, so none is dispatched; only WM_APP is counted.
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_APP) ++seen;
    return TRUE;
  }
  int ExitInstance() override {
    exited = true;
    return CWinThread::ExitInstance();
  }
  // Atomic because the thread writes these fields and the test reads them.
  std::atomic<int> seen{0};
  std::atomic<bool> exited{false};

 private:
  bool initOk_;
};

TEST(WinThread, RunsItsLoopUntilAQuitMessageAndIsNotDeletedByIt) {
  CountingThread thread(true);
  // Started suspended so all three messages are queued before the loop runs, and WM_QUIT comes
  // after both WM_APP messages.
  ASSERT_TRUE(thread.CreateThread(CREATE_SUSPENDED));
  thread.PostThreadMessage(WM_APP, 0, 0);
  thread.PostThreadMessage(WM_APP, 0, 0);
  thread.PostThreadMessage(WM_QUIT, 5, 0);
  thread.ResumeThread();
  ASSERT_EQ(WaitForSingleObject(thread.m_hThread, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread.m_hThread, &code);
  EXPECT_EQ(code, 5u);
  EXPECT_EQ(thread.seen, 2);
  EXPECT_TRUE(thread.exited);
}

TEST(WinThread, AFailedStartUpEndsThroughExitInstanceWithoutTheLoop) {
  CountingThread thread(false);
  ASSERT_TRUE(thread.CreateThread());
  ASSERT_EQ(WaitForSingleObject(thread.m_hThread, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(thread.exited);
}

TEST(WinThread, AWorkerRoutineSeesItsParameterAndRunTimeClasses) {
  std::atomic<int> value{0};
  CWinThread* worker = AfxBeginThread(
      [](LPVOID p) -> UINT {
        // Stores 1 when AfxGetThread finds a thread object from inside the worker.
        static_cast<std::atomic<int>*>(p)->store(AfxGetThread() ? 1 : 2);
        return 3;
      },
      &value, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(worker, nullptr);
  EXPECT_TRUE(worker->IsKindOf(RUNTIME_CLASS(CCmdTarget)));
  EXPECT_FALSE(RUNTIME_CLASS(CCmdTarget)->IsDerivedFrom(RUNTIME_CLASS(CWinThread)));
  EXPECT_EQ(value, 0);
  worker->ResumeThread();
  ASSERT_EQ(WaitForSingleObject(worker->m_hThread, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(value, 1);
  delete worker;
}

}  // namespace
