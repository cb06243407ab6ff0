// Per-thread message queues: posted and sent messages, timers, the quit request,
// window targets and the input pump that the window layer installs.
#include <algorithm>
#include <functional>
#include <memory>

#include "platform/base/kernel_state.h"

namespace miniwin::base::kernel {

// Gives the window's procedure only when the window is registered to thread tid. A window that is
// unknown or owned by another thread yields null, and callers then answer 0 instead of running the
// procedure.
static std::shared_ptr<WindowProcedure> FindProc(HWND hwnd, DWORD tid) {
  auto it = g_windows.find(hwnd);
  if (it == g_windows.end() || it->second.tid != tid) return nullptr;
  return it->second.proc;
}

// Runs the messages other threads have sent to this one. Called and returning with
// the lock held; the procedures run unlocked. The send is marked answered even when
// the procedure throws, so the sender never hangs on it.
void RunSentMessages(std::unique_lock<std::mutex>& lk, ThreadState& ts) {
  // Sends are taken one at a time from the front, so they run in the order they arrived. A send
  // that arrives while a procedure runs unlocked is picked up by the same loop.
  while (!ts.sent.empty()) {
    SentMessage* m = ts.sent.front();
    ts.sent.pop_front();
    auto proc = FindProc(m->hwnd, ts.id);
    // Its destructor runs at the end of each pass, after the relock, or during unwinding while
    // still unlocked. It takes the lock back if needed, then marks the send answered and wakes its
    // sender.
    struct Answer {
      std::unique_lock<std::mutex>& lk;
      SentMessage* m;
      ~Answer() {
        if (!lk.owns_lock()) lk.lock();
        m->done = true;
        Notify(*m->sender);
      }
    } answer{lk, m};
    lk.unlock();
    // The shared_ptr copied under the lock keeps the procedure alive even if the window is
    // unregistered while it runs. A missing procedure answers 0.
    m->result = proc ? (*proc)(m->hwnd, m->msg, m->wParam, m->lParam) : 0;
    lk.lock();
  }
}

static bool MatchesFilter(const MSG& msg, HWND filter, UINT lo, UINT hi) {
  // The filter (HWND)-1 accepts only thread messages, meaning those with no window. A null filter
  // accepts every window, and any other filter accepts only its own window.
  if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
    if (msg.hwnd) return false;
  } else if (filter && msg.hwnd != filter) {
    return false;
  }
  // A range of 0..0 means every message. Otherwise both bounds are inclusive, so WM_APP..WM_APP+1
  // matches exactly those two.
  if (lo == 0 && hi == 0) return true;
  return msg.message >= lo && msg.message <= hi;
}

bool QueueHas(const ThreadState& ts, DWORD mask) {
  // A pending quit request counts as posted input, so a wait for posted messages wakes for
  // PostQuitMessage too.
  if ((mask & (QS_POSTMESSAGE | QS_INPUT)) && (!ts.posted.empty() || ts.quit)) return true;
  if ((mask & QS_PAINT) && ts.synthWork) return true;
  // A timer counts only once its due time has passed; merely being set is not enough.
  if (mask & QS_TIMER) {
    auto now = Clock::now();
    for (const Timer& t : ts.timers)
      if (t.due <= now) return true;
  }
  return false;
}

Clock::time_point NextTimerDue(const ThreadState& ts) {
  // With no timers this stays at time_point::max, so the timer adds no deadline to a wait.
  auto next = Clock::time_point::max();
  for (const Timer& t : ts.timers) next = std::min(next, t.due);
  return next;
}

// Takes the next message for GetMessage/PeekMessage from what the queue holds:
// posted messages, then the quit request, then synthesized work, then due timers.
// Lock held on entry and exit; the synthesize hook runs unlocked.
static bool TakeMessage(std::unique_lock<std::mutex>& lk, ThreadState& ts, MSG* out, HWND filter, UINT lo, UINT hi,
                        bool remove) {
  for (auto it = ts.posted.begin(); it != ts.posted.end(); ++it) {
    if (!MatchesFilter(*it, filter, lo, hi)) continue;
    *out = *it;
    // Without remove the message stays at the same place in the queue, so a later take returns it
    // again.
    if (remove) ts.posted.erase(it);
    return true;
  }
  // The quit request comes after every posted message, so messages posted before PostQuitMessage
  // are still delivered. Taking it clears the flag.
  if (ts.quit && (lo == 0 || (WM_QUIT >= lo && WM_QUIT <= hi))) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(ts.quitCode), 0, NowTicks(), {}};
    if (remove) ts.quit = false;
    return true;
  }
  // The hook is copied and run unlocked because it may call back into the queues. The flag is
  // cleared only when the hook has nothing left, so a true result leaves more work announced.
  if (ts.synthWork && ts.hasPump && ts.pump.synthesize) {
    auto synth = ts.pump.synthesize;
    lk.unlock();
    bool got = synth(out, filter, remove);
    lk.lock();
    if (got) return true;
    ts.synthWork = false;
  }
  auto now = Clock::now();
  // A timer yields a message only when due, and taking it pushes the due time one interval ahead.
  // This is how at most one WM_TIMER per timer is pending. A peek without remove leaves the due
  // time unchanged.
  for (Timer& t : ts.timers) {
    MSG m{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), NowTicks(), {}};
    if (t.due > now || !MatchesFilter(m, filter, lo, hi)) continue;
    if (remove) t.due = now + std::chrono::milliseconds(t.interval);
    *out = m;
    return true;
  }
  return false;
}

}  // namespace miniwin::base::kernel

namespace miniwin::base {

using namespace kernel;

void RegisterWindowTarget(HWND hWnd, WindowProcedure proc) {
  std::lock_guard lk(g_lock);
  ThreadState& ts = CurrentLocked();
  // An earlier registration of the same handle is replaced, including its owning thread.
  g_windows[hWnd] = WindowEntry{ts.id, std::make_shared<WindowProcedure>(std::move(proc))};
}

void UnregisterWindowTarget(HWND hWnd) {
  std::lock_guard lk(g_lock);
  auto it = g_windows.find(hWnd);
  if (it == g_windows.end()) return;
  auto th = g_threads.find(it->second.tid);
  // Only the owner's timers for this window are erased. Posted messages already queued for it
  // stay, and are dropped when FindProc fails at dispatch.
  if (th != g_threads.end()) std::erase_if(th->second->timers, [&](const Timer& t) { return t.hwnd == hWnd; });
  g_windows.erase(it);
}

DWORD WindowThread(HWND hWnd) {
  std::lock_guard lk(g_lock);
  auto it = g_windows.find(hWnd);
  return it == g_windows.end() ? 0 : it->second.tid;
}

LRESULT CallWindowTarget(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<WindowProcedure> proc;
  {
    std::lock_guard lk(g_lock);
    // The lookup uses the caller's thread id, so a caller that does not own the window gets 0.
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

void MarkSynthesizedWork(DWORD threadId) {
  std::lock_guard lk(g_lock);
  auto it = g_threads.find(threadId);
  if (it == g_threads.end()) return;
  it->second->synthWork = true;
  // Setting the flag before the wake means a woken wait sees the work through QueueHas.
  Notify(*it->second);
}

void WakeThread(DWORD threadId) {
  std::lock_guard lk(g_lock);
  auto it = g_threads.find(threadId);
  if (it != g_threads.end()) Notify(*it->second);
}

}  // namespace miniwin::base

using namespace miniwin::base;
using namespace miniwin::base::kernel;

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lk(g_lock);
  // A null window posts a thread message to the calling thread's own queue.
  if (!hWnd) {
    ThreadState& ts = CurrentLocked();
    ts.posted.push_back(MSG{nullptr, msg, wParam, lParam, NowTicks(), {}});
    Notify(ts);
    return TRUE;
  }
  auto it = g_windows.find(hWnd);
  if (it == g_windows.end()) {
    t_lastError = static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto th = g_threads.find(it->second.tid);
  // The owning thread is already gone; this fails without setting a last error.
  if (th == g_threads.end()) return FALSE;
  th->second->posted.push_back(MSG{hWnd, msg, wParam, lParam, NowTicks(), {}});
  Notify(*th->second);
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
  Notify(*th->second);
  return TRUE;
}

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::unique_lock lk(g_lock);
  ThreadState& self = CurrentLocked();
  auto it = g_windows.find(hWnd);
  if (it == g_windows.end()) {
    t_lastError = static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A send to a window of the same thread calls the procedure directly and unlocked, bypassing the
  // queue.
  if (it->second.tid == self.id) {
    auto proc = it->second.proc;
    lk.unlock();
    return (*proc)(hWnd, msg, wParam, lParam);
  }
  auto th = g_threads.find(it->second.tid);
  if (th == g_threads.end()) return 0;
  // The record lives on this stack frame. It stays valid because this call does not return until
  // done is set, either by the receiver's RunSentMessages or when the receiver's state is
  // released.
  SentMessage m{hWnd, msg, wParam, lParam, 0, false, &self};
  th->second->sent.push_back(&m);
  Notify(*th->second);
  // While waiting for the answer this thread answers what others send to it, so two
  // threads sending to each other both make progress.
  while (!m.done) {
    RunSentMessages(lk, self);
    // The predicate also wakes for sends to this thread, so they are answered before waiting
    // again.
    if (!m.done) self.cv.wait(lk, [&] { return m.done || !self.sent.empty(); });
  }
  return m.result;
}

void PostQuitMessage(int exitCode) {
  std::lock_guard lk(g_lock);
  ThreadState& ts = CurrentLocked();
  // This is a flag, not a queued message, so a second call before it is taken only replaces the
  // code.
  ts.quit = true;
  ts.quitCode = exitCode;
  Notify(ts);
}

BOOL PeekMessage(MSG* msg, HWND hWnd, UINT lo, UINT hi, UINT removeMsg) {
  if (!msg) return FALSE;
  std::function<void()> pump;
  {
    std::lock_guard lk(g_lock);
    ThreadState& ts = CurrentLocked();
    if (ts.hasPump) pump = ts.pump.pump;
  }
  // The input pump runs unlocked before the lock is taken, so OS input it queues is visible to the
  // take that follows. Sent messages are answered before anything is retrieved.
  if (pump) pump();
  std::unique_lock lk(g_lock);
  ThreadState& ts = CurrentLocked();
  RunSentMessages(lk, ts);
  return TakeMessage(lk, ts, msg, hWnd, lo, hi, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessage(MSG* msg, HWND hWnd, UINT lo, UINT hi) {
  // A null MSG gives -1, apart from TRUE and FALSE, and the loop then ends.
  if (!msg) return -1;
  for (;;) {
    // A WM_QUIT, whether from the quit flag or posted directly, makes GetMessage return FALSE. Any
    // other message returns TRUE.
    if (PeekMessage(msg, hWnd, lo, hi, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
    WaitCore(0, nullptr, false, INFINITE, true, QS_ALLEVENTS);
  }
}

BOOL WaitMessage() {
  WaitCore(0, nullptr, false, INFINITE, true, QS_ALLEVENTS);
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  // A timer created with a procedure carries that procedure in lParam. The procedure is called
  // here with the message time as its last argument, and the window procedure is skipped.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  if (!msg->hwnd) return 0;
  return CallWindowTarget(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  std::lock_guard lk(g_lock);
  ThreadState& ts = CurrentLocked();
  if (hWnd) {
    auto it = g_windows.find(hWnd);
    if (it == g_windows.end() || it->second.tid != ts.id) return 0;
  } else {
    // Thread timers get an id of their own, as the OS hands them out.
    static UINT_PTR nextId = 0x7F00;
    // Thread timers ignore the id passed in, so the first one gets 0x7F01. The counter is only
    // touched under g_lock.
    id = ++nextId;
  }
  // An elapse of 0 becomes 1 ms, so a timer never fires continuously without a delay.
  const DWORD interval = std::max<DWORD>(elapseMs, 1);
  const auto due = Clock::now() + std::chrono::milliseconds(interval);
  for (Timer& t : ts.timers) {
    // Setting an existing (window, id) timer again restarts it with the new interval and procedure
    // rather than adding a second one.
    if (t.hwnd == hWnd && t.id == id) {
      t.interval = interval;
      t.due = due;
      t.proc = proc;
      return id;
    }
  }
  ts.timers.push_back(Timer{hWnd, id, interval, due, proc});
  Notify(ts);
  // A window timer set with id 0 is stored under 0, but the call reports 1.
  return hWnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR id) {
  std::lock_guard lk(g_lock);
  ThreadState& ts = CurrentLocked();
  // Only timers of the calling thread are searched, so a timer belonging to another thread is not
  // found and FALSE is returned.
  auto n = std::erase_if(ts.timers, [&](const Timer& t) { return t.hwnd == hWnd && t.id == id; });
  // A WM_TIMER already taken from the queue is not recalled; none is left pending.
  return n ? TRUE : FALSE;
}

DWORD GetQueueStatus(UINT flags) {
  std::lock_guard lk(g_lock);
  // When anything matching is pending, all the requested flags are returned in the high word, not
  // only those that matched; otherwise 0.
  return QueueHas(CurrentLocked(), flags) ? (flags << 16) : 0;
}
