// Threads: each runs its routine on a std::thread with a queue of its own, made
// before it starts, so that messages can be posted to it at once.
#include <memory>
#include <system_error>
#include <thread>

#include "platform/base/kernel_state.h"

using namespace miniwin::base::kernel;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                    DWORD* threadId) {
  if (!start) {
    t_lastError = static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto th = std::make_shared<ThreadObject>();
  auto st = std::make_shared<ThreadState>();
  st->id = g_nextThreadId++;
  th->tid = st->id;
  th->state = st;
  th->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
  HANDLE h;
  {
    std::lock_guard lk(g_lock);
    g_threads[st->id] = st;
    h = AddHandle(th);
  }
  if (threadId) *threadId = st->id;
  try {
    std::thread([th, start, param] {
      {
        std::unique_lock lk(g_lock);
        t_slot.state = th->state;
        // A suspended thread waits here, before running any of its routine.
        th->state->cv.wait(lk, [&] { return th->suspendCount == 0; });
        th->started = true;
      }
      DWORD code = start(param);
      // Leave the queue before signalling the end, so that the thread's sends are
      // answered and its windows forgotten by the time a waiter wakes.
      ReleaseThreadState(t_slot.state);
      std::lock_guard lk(g_lock);
      th->exitCode = code;
      th->done = true;
      th->state.reset();
      NotifyWaiters(*th);
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lk(g_lock);
    g_threads.erase(st->id);
    g_handles.erase(reinterpret_cast<ULONG_PTR>(h));
    t_lastError = static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return h;
}

DWORD ResumeThread(HANDLE h) {
  std::lock_guard lk(g_lock);
  auto* th = dynamic_cast<ThreadObject*>(Lookup(h).get());
  if (!th) return static_cast<DWORD>(-1);
  DWORD prev = th->suspendCount;
  if (th->suspendCount > 0 && --th->suspendCount == 0 && th->state) Notify(*th->state);
  return prev;
}

DWORD SuspendThread(HANDLE h) {
  std::lock_guard lk(g_lock);
  auto* th = dynamic_cast<ThreadObject*>(Lookup(h).get());
  if (!th || th->started || th->done) return static_cast<DWORD>(-1);
  return th->suspendCount++;
}

BOOL GetExitCodeThread(HANDLE h, DWORD* exitCode) {
  std::lock_guard lk(g_lock);
  auto* th = dynamic_cast<ThreadObject*>(Lookup(h).get());
  if (!th || !exitCode) return FALSE;
  *exitCode = th->exitCode;
  return TRUE;
}

BOOL SetThreadPriority(HANDLE h, int) {
  std::lock_guard lk(g_lock);
  return dynamic_cast<ThreadObject*>(Lookup(h).get()) ? TRUE : FALSE;
}

DWORD GetCurrentThreadId() { return Current().id; }

DWORD GetThreadId(HANDLE h) {
  std::lock_guard lk(g_lock);
  auto* th = dynamic_cast<ThreadObject*>(Lookup(h).get());
  return th ? th->tid : 0;
}
