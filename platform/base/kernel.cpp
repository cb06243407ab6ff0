// Events, threads, waits and per-thread message queues.
//
// All shared state lives under one mutex. The programs exchange a few dozen
// messages a second, so one lock costs nothing measurable and makes the ordering
// rules (a send is answered exactly once, a waiter never misses a signal) easy to
// see. Window procedures, input pumps and thread routines always run unlocked.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base/msgqueue.h"

namespace miniwin::base {
namespace {

using Clock = std::chrono::steady_clock;

struct ThreadState;

// A waitable object behind a handle. Each wait adds its thread to waiters for as long as it
// sleeps, so whatever signals the object can wake exactly those threads' condition variables.
struct Object {
  virtual ~Object() = default;
  virtual bool Signaled() const = 0;
  // Called when a wait is satisfied by this object (an automatic-reset event resets).
  virtual void Consume() {}
  std::vector<ThreadState*> waiters;
};

// When manual is false, Consume clears the signal. Since every check and consume happens under
// g_lock, only the first wait that sees the event set is satisfied by it. A manual event stays set
// for all waiters until ResetEvent.
struct Event final : Object {
  bool manual = false;
  bool signaled = false;
  bool Signaled() const override { return signaled; }
  void Consume() override {
    if (!manual) signaled = false;
  }
};

// Lives on the sending thread's stack for the whole SendMessage call. The receiver fills result,
// then sets done under the lock and wakes sender's condition variable.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;
  ThreadState* sender = nullptr;
};

// due is the next firing time. Taking the WM_TIMER with removal moves due to now plus interval, so
// a thread that falls behind gets one WM_TIMER rather than a burst to catch up.
struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  DWORD interval = 0;
  Clock::time_point due;
  TIMERPROC proc = nullptr;
};

// One per thread that has touched the queue. cv is the only thing any wait of this thread sleeps
// on, so everything that adds work for the thread (posts, sends, quit, timers, signals) notifies
// it.
struct ThreadState {
  DWORD id = 0;
  std::deque<MSG> posted;
  std::deque<SentMessage*> sent;
  bool quit = false;
  int quitCode = 0;
  // Set by MarkSynthesizedWork and cleared only once the pump's synthesize hook yields nothing.
  // QueueHas reports it as QS_PAINT.
  bool synthWork = false;
  std::vector<Timer> timers;
  InputPump pump;
  bool hasPump = false;
  std::condition_variable cv;
};

// The handle side of a thread made by CreateThread. state is shared with the running thread and
// reset when it ends, which is why ResumeThread checks it before notifying.
struct ThreadObject final : Object {
  DWORD tid = 0;
  bool done = false;
  bool started = false;
  DWORD exitCode = STILL_ACTIVE;
  // Counts CREATE_SUSPENDED and SuspendThread calls made before the thread starts; the routine
  // runs only once it is back to 0.
  DWORD suspendCount = 0;
  std::shared_ptr<ThreadState> state;
  bool Signaled() const override { return done; }
};

// A window belongs to the thread that registered it. proc is shared so a caller can copy it under
// the lock and run it after unlocking, even if the window is unregistered meanwhile.
struct WindowEntry {
  DWORD tid = 0;
  std::shared_ptr<WindowProcedure> proc;
};

std::mutex g_lock;
std::unordered_map<DWORD, std::shared_ptr<ThreadState>> g_threads;
std::unordered_map<ULONG_PTR, std::shared_ptr<Object>> g_handles;
std::unordered_map<HWND, WindowEntry> g_windows;
// The counter only grows, in steps of 4 from 0x1000, so a closed handle's value is not handed out
// again.
ULONG_PTR g_nextHandle = 0x1000;
// Atomic because CreateThread takes an id before it holds g_lock.
std::atomic<DWORD> g_nextThreadId{100};
thread_local DWORD t_lastError = 0;

// The calling thread's queue, made on first use; a thread made by CreateThread
// adopts the state prepared for it.
struct ThreadSlot {
  std::shared_ptr<ThreadState> state;
  ~ThreadSlot();
};
// Owns the thread's state; its destructor releases the queue when a thread that was not made by
// CreateThread exits.
thread_local ThreadSlot t_slot;

// Requires g_lock. The first call registers the thread in g_threads, so until then
// PostThreadMessage cannot find it.
ThreadState& CurrentLocked() {
  if (!t_slot.state) {
    auto st = std::make_shared<ThreadState>();
    st->id = g_nextThreadId++;
    g_threads[st->id] = st;
    t_slot.state = st;
  }
  return *t_slot.state;
}

// The reference outlives the lock because t_slot keeps the state alive for the rest of the thread.
ThreadState& Current() {
  std::lock_guard lk(g_lock);
  return CurrentLocked();
}

// A thread that ends answers the sends still waiting for it with 0, so no sender
// waits forever for a thread that is gone, and forgets the windows it owned.
void ReleaseThreadState(std::shared_ptr<ThreadState>& state) {
  if (!state) return;
  std::lock_guard lk(g_lock);
  for (SentMessage* m : state->sent) {
    m->done = true;
    m->sender->cv.notify_all();
  }
  state->sent.clear();
  g_threads.erase(state->id);
  // The windows are dropped without running their procedures; later posts or sends to them fail
  // with ERROR_INVALID_WINDOW_HANDLE.
  std::erase_if(g_windows, [&](const auto& w) { return w.second.tid == state->id; });
  state.reset();
}

ThreadSlot::~ThreadSlot() { ReleaseThreadState(state); }

// Caller holds g_lock. The returned reference keeps the object alive even if CloseHandle erases
// the table entry right after.
std::shared_ptr<Object> Lookup(HANDLE h) {
  auto it = g_handles.find(reinterpret_cast<ULONG_PTR>(h));
  return it == g_handles.end() ? nullptr : it->second;
}

HANDLE AddHandle(std::shared_ptr<Object> obj) {
  ULONG_PTR v = g_nextHandle;
  g_nextHandle += 4;
  g_handles[v] = std::move(obj);
  return reinterpret_cast<HANDLE>(v);
}

void NotifyWaiters(Object& obj) {
  for (ThreadState* w : obj.waiters) w->cv.notify_all();
}

// Null when the window is gone or belongs to another thread, so a procedure is only run on its
// owner's thread.
std::shared_ptr<WindowProcedure> FindProc(HWND hwnd, DWORD tid) {
  auto it = g_windows.find(hwnd);
  if (it == g_windows.end() || it->second.tid != tid) return nullptr;
  return it->second.proc;
}

// Runs the messages other threads have sent to this one. Called and returning with
// the lock held; the procedures run unlocked. The send is marked answered even when
// the procedure throws, so the sender never hangs on it.
void RunSentMessages(std::unique_lock<std::mutex>& lk, ThreadState& ts) {
  // Each message is popped before unlocking, so a procedure that itself sends, and so reenters
  // this loop, never runs the same message twice.
  while (!ts.sent.empty()) {
    SentMessage* m = ts.sent.front();
    ts.sent.pop_front();
    auto proc = FindProc(m->hwnd, ts.id);
    // Its destructor runs on normal exit and during unwinding; it relocks first because the
    // procedure may throw while the lock is released.
    struct Answer {
      std::unique_lock<std::mutex>& lk;
      SentMessage* m;
      ~Answer() {
        if (!lk.owns_lock()) lk.lock();
        m->done = true;
        m->sender->cv.notify_all();
      }
    } answer{lk, m};
    lk.unlock();
    // A send whose window has vanished or changed owner is answered with 0.
    m->result = proc ? (*proc)(m->hwnd, m->msg, m->wParam, m->lParam) : 0;
    lk.lock();
  }
}

// A filter of -1 matches only messages without a window, null matches any window, and lo = hi = 0
// means every message number. Example: lo 0x100, hi 0x108 passes 0x102 and rejects 0x200.
bool MatchesFilter(const MSG& msg, HWND filter, UINT lo, UINT hi) {
  if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
    if (msg.hwnd) return false;
  } else if (filter && msg.hwnd != filter) {
    return false;
  }
  if (lo == 0 && hi == 0) return true;
  return msg.message >= lo && msg.message <= hi;
}

// A pending quit counts as posted input, so a waiter with QS_POSTMESSAGE or QS_INPUT wakes for it.
bool QueueHas(const ThreadState& ts, DWORD mask) {
  if ((mask & (QS_POSTMESSAGE | QS_INPUT)) && (!ts.posted.empty() || ts.quit)) return true;
  if ((mask & QS_PAINT) && ts.synthWork) return true;
  if (mask & QS_TIMER) {
    auto now = Clock::now();
    for (const Timer& t : ts.timers)
      if (t.due <= now) return true;
  }
  return false;
}

// time_point::max() when there are no timers, which leaves the wait bounded only by its deadline.
Clock::time_point NextTimerDue(const ThreadState& ts) {
  auto next = Clock::time_point::max();
  for (const Timer& t : ts.timers) next = std::min(next, t.due);
  return next;
}

// Truncated to 32 bits, so the value wraps after about 49.7 days.
DWORD NowTicks() {
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// Takes the next message for GetMessage/PeekMessage from what the queue holds:
// posted messages, then the quit request, then synthesized work, then due timers.
// Lock held on entry and exit; the synthesize hook runs unlocked.
bool TakeMessage(std::unique_lock<std::mutex>& lk, ThreadState& ts, MSG* out, HWND filter, UINT lo, UINT hi,
                 bool remove) {
  // The iterator is erased and the function returns at once, so the invalidated iterator is never
  // used again.
  for (auto it = ts.posted.begin(); it != ts.posted.end(); ++it) {
    if (!MatchesFilter(*it, filter, lo, hi)) continue;
    *out = *it;
    if (remove) ts.posted.erase(it);
    return true;
  }
  // Taken only when no range is given or the range covers WM_QUIT. A peek without removal leaves
  // the quit flag set.
  if (ts.quit && (lo == 0 || (WM_QUIT >= lo && WM_QUIT <= hi))) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(ts.quitCode), 0, NowTicks(), {}};
    if (remove) ts.quit = false;
    return true;
  }
  if (ts.synthWork && ts.hasPump && ts.pump.synthesize) {
    // Copied before unlocking, so a pump replaced while the hook runs does not destroy the
    // function being called.
    auto synth = ts.pump.synthesize;
    lk.unlock();
    bool got = synth(out, filter, remove);
    lk.lock();
    if (got) return true;
    ts.synthWork = false;
  }
  auto now = Clock::now();
  // The first due timer in vector order wins. Its proc travels in lParam so DispatchMessage can
  // call it.
  for (Timer& t : ts.timers) {
    MSG m{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), NowTicks(), {}};
    if (t.due > now || !MatchesFilter(m, filter, lo, hi)) continue;
    if (remove) t.due = now + std::chrono::milliseconds(t.interval);
    *out = m;
    return true;
  }
  return false;
}

// The one wait of the layer: objects, optionally the queue, a deadline; runs sent
// messages and the input pump while it waits.
DWORD WaitCore(DWORD count, const HANDLE* handles, bool waitAll, DWORD ms, bool watchQueue, DWORD mask) {
  // Returns WAIT_OBJECT_0 + i for the first signalled object, WAIT_OBJECT_0 + count when the queue
  // has matching work, WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
  std::unique_lock lk(g_lock);
  ThreadState& ts = CurrentLocked();
  std::vector<std::shared_ptr<Object>> objs;
  // Everything is validated before any waiter is registered, so a failed call leaves no thread in
  // an object's waiters.
  if (count > MAXIMUM_WAIT_OBJECTS || (count && !handles)) {
    t_lastError = static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  for (DWORD i = 0; i < count; ++i) {
    auto obj = Lookup(handles[i]);
    if (!obj) {
      t_lastError = static_cast<DWORD>(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objs.push_back(std::move(obj));
  }
  // With ms 0 the loop still runs the pump and the sent messages and checks once before timing
  // out.
  const auto deadline =
      ms == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
  // Registered before the first check. Checks and sleeps happen under the same lock as SetEvent,
  // so a signal that arrives between them still notifies ts.cv.
  for (auto& o : objs) o->waiters.push_back(&ts);
  // Built only at each return, so the thread leaves every object's waiters list whichever way the
  // wait ends.
  struct Unregister {
    std::vector<std::shared_ptr<Object>>& objs;
    ThreadState& ts;
    ~Unregister() {
      for (auto& o : objs) std::erase(o->waiters, &ts);
    }
  };
  for (;;) {
    if (ts.hasPump && ts.pump.pump) {
      auto pump = ts.pump.pump;
      lk.unlock();
      pump();
      lk.lock();
    }
    RunSentMessages(lk, ts);
    // All objects are consumed together only when all are signalled, so auto-reset events are
    // never taken one at a time. waitAll with count 0 falls to the other branch, which checks
    // nothing.
    if (waitAll && count) {
      if (std::all_of(objs.begin(), objs.end(), [](auto& o) { return o->Signaled(); })) {
        Unregister u{objs, ts};
        for (auto& o : objs) o->Consume();
        return WAIT_OBJECT_0;
      }
    } else {
      // The lowest index wins when several are signalled.
      for (DWORD i = 0; i < count; ++i) {
        if (objs[i]->Signaled()) {
          Unregister u{objs, ts};
          objs[i]->Consume();
          return WAIT_OBJECT_0 + i;
        }
      }
    }
    // Checked after the objects, so an object signalled at the same moment takes precedence. The
    // queue's index is count.
    if (watchQueue && QueueHas(ts, mask)) {
      Unregister u{objs, ts};
      return WAIT_OBJECT_0 + count;
    }
    auto now = Clock::now();
    if (now >= deadline) {
      Unregister u{objs, ts};
      return WAIT_TIMEOUT;
    }
    // The sleep ends at the earliest of the deadline, the next timer (only when timers are
    // watched) and the pump's maxSleepMs. Example: deadline 1000 ms away, timer due in 30,
    // maxSleepMs 10: the thread wakes after 10 ms and runs the loop again.
    auto until = deadline;
    if (watchQueue && (mask & QS_TIMER)) until = std::min(until, NextTimerDue(ts));
    if (ts.hasPump) until = std::min(until, now + std::chrono::milliseconds(ts.pump.maxSleepMs));
    // Spurious wakeups are harmless; the loop simply checks everything again.
    if (until == Clock::time_point::max()) ts.cv.wait(lk);
    else ts.cv.wait_until(lk, until);
  }
}

}  // namespace

// Binds the window to the calling thread; registering again replaces both owner and procedure.
void RegisterWindowTarget(HWND hWnd, WindowProcedure proc) {
  std::lock_guard lk(g_lock);
  ThreadState& ts = CurrentLocked();
  g_windows[hWnd] = WindowEntry{ts.id, std::make_shared<WindowProcedure>(std::move(proc))};
}

// The owner's timers for the window go too, so no WM_TIMER names a window that no longer exists.
void UnregisterWindowTarget(HWND hWnd) {
  std::lock_guard lk(g_lock);
  auto it = g_windows.find(hWnd);
  if (it == g_windows.end()) return;
  auto th = g_threads.find(it->second.tid);
  if (th != g_threads.end()) std::erase_if(th->second->timers, [&](const Timer& t) { return t.hwnd == hWnd; });
  g_windows.erase(it);
}

DWORD WindowThread(HWND hWnd) {
  std::lock_guard lk(g_lock);
  auto it = g_windows.find(hWnd);
  return it == g_windows.end() ? 0 : it->second.tid;
}

// Runs the procedure directly on the calling thread, and only if that thread owns the window;
// otherwise it returns 0.
LRESULT CallWindowTarget(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<WindowProcedure> proc;
  {
    std::lock_guard lk(g_lock);
    proc = FindProc(hWnd, CurrentLocked().id);
  }
  return proc ? (*proc)(hWnd, msg, wParam, lParam) : 0;
}

void SetThreadInputPump(InputPump pump) {
  std::lock_guard lk(g_lock);
  ThreadState& ts = CurrentLocked();
  ts.pump = std::move(pump);
  ts.hasPump = true;
}

void ClearThreadInputPump() {
  std::lock_guard lk(g_lock);
  ThreadState& ts = CurrentLocked();
  ts.pump = InputPump{};
  ts.hasPump = false;
}

// Threads not in g_threads are ignored.
void MarkSynthesizedWork(DWORD threadId) {
  std::lock_guard lk(g_lock);
  auto it = g_threads.find(threadId);
  if (it == g_threads.end()) return;
  it->second->synthWork = true;
  it->second->cv.notify_all();
}

void WakeThread(DWORD threadId) {
  std::lock_guard lk(g_lock);
  auto it = g_threads.find(threadId);
  if (it != g_threads.end()) it->second->cv.notify_all();
}

}  // namespace miniwin::base

using namespace miniwin::base;

// The name and security attributes are ignored; any nonzero BOOL counts as true.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR) {
  auto ev = std::make_shared<Event>();
  ev->manual = bManualReset != FALSE;
  ev->signaled = bInitialState != FALSE;
  std::lock_guard lk(g_lock);
  return AddHandle(std::move(ev));
}

// dynamic_cast, so SetEvent and ResetEvent reject thread handles with ERROR_INVALID_HANDLE.
static Event* EventOf(const std::shared_ptr<Object>& obj) { return dynamic_cast<Event*>(obj.get()); }

BOOL SetEvent(HANDLE h) {
  std::lock_guard lk(g_lock);
  auto obj = Lookup(h);
  Event* ev = EventOf(obj);
  if (!ev) {
    t_lastError = static_cast<DWORD>(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ev->signaled = true;
  NotifyWaiters(*ev);
  return TRUE;
}

// No notify is needed, because no wait completes on an unsignalled event.
BOOL ResetEvent(HANDLE h) {
  std::lock_guard lk(g_lock);
  Event* ev = EventOf(Lookup(h));
  if (!ev) {
    t_lastError = static_cast<DWORD>(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ev->signaled = false;
  return TRUE;
}

// Closing a handle that a thread still waits on keeps the object alive for that
// wait (the waiter holds its own reference), as the OS does.
BOOL CloseHandle(HANDLE h) {
  std::lock_guard lk(g_lock);
  if (g_handles.erase(reinterpret_cast<ULONG_PTR>(h)) == 0) {
    t_lastError = static_cast<DWORD>(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// The state is registered before the thread exists, so posts to the returned id and waits on the
// handle work at once.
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
    // The lambda holds th, which keeps the thread object alive even after its handle is closed.
    std::thread([th, start, param] {
      {
        std::unique_lock lk(g_lock);
        // Adopts the prepared state so CurrentLocked does not create a second one with a different
        // id.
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

// Returns the previous count, or -1 for a handle that is not a thread. Example: created suspended,
// the first call returns 1 and lets the thread start; a second call returns 0.
DWORD ResumeThread(HANDLE h) {
  std::lock_guard lk(g_lock);
  auto* th = dynamic_cast<ThreadObject*>(Lookup(h).get());
  if (!th) return static_cast<DWORD>(-1);
  DWORD prev = th->suspendCount;
  if (th->suspendCount > 0 && --th->suspendCount == 0 && th->state) th->state->cv.notify_all();
  return prev;
}

// Only a thread that has not started yet can be suspended; afterwards this returns -1.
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

// The priority is ignored; only the handle is checked.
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

DWORD WaitForSingleObject(HANDLE h, DWORD ms) { return WaitCore(1, &h, false, ms, false, 0); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  return WaitCore(count, handles, waitAll != FALSE, ms, false, 0);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD wakeMask) {
  return WaitCore(count, handles, waitAll != FALSE, ms, true, wakeMask);
}

// Sleeping still runs sent messages and the input pump.
void Sleep(DWORD ms) { WaitCore(0, nullptr, false, ms, false, 0); }

DWORD GetTickCount() { return NowTicks(); }

ULONGLONG GetTickCount64() {
  return static_cast<ULONGLONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

// A null window posts to the calling thread's own queue.
BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lk(g_lock);
  if (!hWnd) {
    ThreadState& ts = CurrentLocked();
    ts.posted.push_back(MSG{nullptr, msg, wParam, lParam, NowTicks(), {}});
    ts.cv.notify_all();
    return TRUE;
  }
  auto it = g_windows.find(hWnd);
  if (it == g_windows.end()) {
    t_lastError = static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto th = g_threads.find(it->second.tid);
  // The owner thread has ended; this fails without setting an error.
  if (th == g_threads.end()) return FALSE;
  th->second->posted.push_back(MSG{hWnd, msg, wParam, lParam, NowTicks(), {}});
  th->second->cv.notify_all();
  return TRUE;
}

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lk(g_lock);
  auto th = g_threads.find(threadId);
  if (th == g_threads.end()) {
    t_lastError = static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  th->second->posted.push_back(MSG{nullptr, msg, wParam, lParam, NowTicks(), {}});
  th->second->cv.notify_all();
  return TRUE;
}

// A send to a window owned by this thread calls the procedure at once, without queueing.
LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::unique_lock lk(g_lock);
  ThreadState& self = CurrentLocked();
  auto it = g_windows.find(hWnd);
  if (it == g_windows.end()) {
    t_lastError = static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (it->second.tid == self.id) {
    auto proc = it->second.proc;
    lk.unlock();
    return (*proc)(hWnd, msg, wParam, lParam);
  }
  auto th = g_threads.find(it->second.tid);
  if (th == g_threads.end()) return 0;
  // m stays on this stack until done is set, and the loop below waits for that.
  SentMessage m{hWnd, msg, wParam, lParam, 0, false, &self};
  th->second->sent.push_back(&m);
  th->second->cv.notify_all();
  // While waiting for the answer this thread answers what others send to it, so two
  // threads sending to each other both make progress.
  while (!m.done) {
    RunSentMessages(lk, self);
    if (!m.done) self.cv.wait(lk, [&] { return m.done || !self.sent.empty(); });
  }
  return m.result;
}

// A flag rather than a message: repeated calls keep the latest code, and a single WM_QUIT is
// produced.
void PostQuitMessage(int exitCode) {
  std::lock_guard lk(g_lock);
  ThreadState& ts = CurrentLocked();
  ts.quit = true;
  ts.quitCode = exitCode;
  ts.cv.notify_all();
}

// The pump runs before the lock is taken, and sent messages are answered before anything is taken
// from the queue.
BOOL PeekMessage(MSG* msg, HWND hWnd, UINT lo, UINT hi, UINT removeMsg) {
  if (!msg) return FALSE;
  std::function<void()> pump;
  {
    std::lock_guard lk(g_lock);
    ThreadState& ts = CurrentLocked();
    if (ts.hasPump) pump = ts.pump.pump;
  }
  if (pump) pump();
  std::unique_lock lk(g_lock);
  ThreadState& ts = CurrentLocked();
  RunSentMessages(lk, ts);
  return TakeMessage(lk, ts, msg, hWnd, lo, hi, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

// Returns -1 for a null msg, FALSE on WM_QUIT, and otherwise blocks until a message matches.
BOOL GetMessage(MSG* msg, HWND hWnd, UINT lo, UINT hi) {
  if (!msg) return -1;
  for (;;) {
    if (PeekMessage(msg, hWnd, lo, hi, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
    WaitCore(0, nullptr, false, INFINITE, true, QS_ALLEVENTS);
  }
}

// Returns at once if the queue already has something pending.
BOOL WaitMessage() {
  WaitCore(0, nullptr, false, INFINITE, true, QS_ALLEVENTS);
  return TRUE;
}

// A WM_TIMER that carries a proc calls it with the message time; a message without a window
// reaches no procedure and returns 0.
LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  if (!msg->hwnd) return 0;
  return CallWindowTarget(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Window timers are accepted only for windows owned by the calling thread; thread timers ignore id
// and take a new one.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  std::lock_guard lk(g_lock);
  ThreadState& ts = CurrentLocked();
  if (hWnd) {
    auto it = g_windows.find(hWnd);
    if (it == g_windows.end() || it->second.tid != ts.id) return 0;
  } else {
    // Thread timers get an id of their own, as the OS hands them out.
    static UINT_PTR nextId = 0x7F00;
    id = ++nextId;
  }
  // An elapse of 0 becomes 1 ms.
  const DWORD interval = std::max<DWORD>(elapseMs, 1);
  const auto due = Clock::now() + std::chrono::milliseconds(interval);
  for (Timer& t : ts.timers) {
    if (t.hwnd == hWnd && t.id == id) {
      t.interval = interval;
      t.due = due;
      t.proc = proc;
      return id;
    }
  }
  ts.timers.push_back(Timer{hWnd, id, interval, due, proc});
  ts.cv.notify_all();
  // A window timer set with id 0 returns 1, so success is always nonzero.
  return hWnd ? (id ? id : 1) : id;
}

// Only the calling thread's timers are searched.
BOOL KillTimer(HWND hWnd, UINT_PTR id) {
  std::lock_guard lk(g_lock);
  ThreadState& ts = CurrentLocked();
  auto n = std::erase_if(ts.timers, [&](const Timer& t) { return t.hwnd == hWnd && t.id == id; });
  // A WM_TIMER already taken from the queue is not recalled; none is left pending.
  return n ? TRUE : FALSE;
}

// Returns the flags shifted into the high word when anything matches, else 0. Example: QS_TIMER
// with a due timer gives QS_TIMER << 16; the low word is always 0.
DWORD GetQueueStatus(UINT flags) {
  std::lock_guard lk(g_lock);
  return QueueHas(CurrentLocked(), flags) ? (flags << 16) : 0;
}
