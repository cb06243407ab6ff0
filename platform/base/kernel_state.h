// The state that the kernel's parts share: handles and the one wait (wait.cpp),
// threads (threads.cpp) and per-thread message queues (messages.cpp). Internal to
// platform/base; the programs see only the functions of winbase.h and msgqueue.h.
//
// All shared state lives under one mutex. The programs exchange a few dozen
// messages a second, so one lock costs nothing measurable and makes the ordering
// rules (a send is answered exactly once, a waiter never misses a signal) easy to
// see. Window procedures, input pumps and thread routines always run unlocked.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/base/msgqueue.h"

namespace miniwin::base::kernel {

using Clock = std::chrono::steady_clock;

struct ThreadState;

struct Object {
  virtual ~Object() = default;
  virtual bool Signaled() const = 0;
  // Called when a wait is satisfied by this object (an automatic-reset event resets).
  virtual void Consume() {}
  std::vector<ThreadState*> waiters;
};

struct Event final : Object {
  bool manual = false;
  bool signaled = false;
  bool Signaled() const override { return signaled; }
  void Consume() override {
    if (!manual) signaled = false;
  }
};

struct SentMessage {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;
  ThreadState* sender = nullptr;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  DWORD interval = 0;
  Clock::time_point due;
  TIMERPROC proc = nullptr;
};

struct ThreadState {
  DWORD id = 0;
  std::deque<MSG> posted;
  std::deque<SentMessage*> sent;
  bool quit = false;
  int quitCode = 0;
  bool synthWork = false;
  std::vector<Timer> timers;
  InputPump pump;
  bool hasPump = false;
  bool inPumpWait = false;  // asleep in the pump's wait, not on cv
  bool pumpWoken = false;   // that wait has been asked to end
  std::condition_variable cv;
};

struct ThreadObject final : Object {
  DWORD tid = 0;
  bool done = false;
  bool started = false;
  DWORD exitCode = STILL_ACTIVE;
  DWORD suspendCount = 0;
  std::shared_ptr<ThreadState> state;
  bool Signaled() const override { return done; }
};

struct WindowEntry {
  DWORD tid = 0;
  std::shared_ptr<WindowProcedure> proc;
};

// Everything below g_lock is read and written only with it held.
extern std::mutex g_lock;
extern std::unordered_map<DWORD, std::shared_ptr<ThreadState>> g_threads;
extern std::unordered_map<ULONG_PTR, std::shared_ptr<Object>> g_handles;
extern std::unordered_map<HWND, WindowEntry> g_windows;
extern std::atomic<DWORD> g_nextThreadId;
extern thread_local DWORD t_lastError;

// The calling thread's queue, made on first use; a thread made by CreateThread
// adopts the state prepared for it.
struct ThreadSlot {
  std::shared_ptr<ThreadState> state;
  ~ThreadSlot();
};
extern thread_local ThreadSlot t_slot;

// The calling thread's state (lock held, or taken for the call).
ThreadState& CurrentLocked();
ThreadState& Current();
// Leaves a thread's queue: its waiting senders are answered, its windows forgotten.
void ReleaseThreadState(std::shared_ptr<ThreadState>& state);

// The handle table (lock held).
std::shared_ptr<Object> Lookup(HANDLE h);
HANDLE AddHandle(std::shared_ptr<Object> obj);
// Wakes the thread wherever it sleeps: on its condition variable or in its input
// pump's wait. Called with g_lock held.
void Notify(ThreadState& ts);
void NotifyWaiters(Object& obj);

DWORD NowTicks();

// Message queues (messages.cpp), used by the wait: run the messages sent to this
// thread, and whether the queue holds anything of `mask`, and when its next timer is due.
void RunSentMessages(std::unique_lock<std::mutex>& lk, ThreadState& ts);
bool QueueHas(const ThreadState& ts, DWORD mask);
Clock::time_point NextTimerDue(const ThreadState& ts);

// The one wait of the layer (wait.cpp).
DWORD WaitCore(DWORD count, const HANDLE* handles, bool waitAll, DWORD ms, bool watchQueue, DWORD mask);

}  // namespace miniwin::base::kernel
