// The kernel's shared state: the threads' queues, the handle table and the clock.
#include "platform/base/kernel_state.h"

namespace miniwin::base::kernel {

std::mutex g_lock;
std::unordered_map<DWORD, std::shared_ptr<ThreadState>> g_threads;
std::unordered_map<ULONG_PTR, std::shared_ptr<Object>> g_handles;
std::unordered_map<HWND, WindowEntry> g_windows;
ULONG_PTR g_nextHandle = 0x1000;
std::atomic<DWORD> g_nextThreadId{100};
thread_local DWORD t_lastError = 0;

thread_local ThreadSlot t_slot;

ThreadState& CurrentLocked() {
  if (!t_slot.state) {
    auto st = std::make_shared<ThreadState>();
    st->id = g_nextThreadId++;
    g_threads[st->id] = st;
    t_slot.state = st;
  }
  return *t_slot.state;
}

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
    Notify(*m->sender);
  }
  state->sent.clear();
  g_threads.erase(state->id);
  std::erase_if(g_windows, [&](const auto& w) { return w.second.tid == state->id; });
  state.reset();
}

ThreadSlot::~ThreadSlot() { ReleaseThreadState(state); }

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

void Notify(ThreadState& ts) {
  ts.cv.notify_all();
  if (ts.inPumpWait && !ts.pumpWoken && ts.pump.wake) {
    ts.pumpWoken = true;  // one wake ends the wait; more would only queue up
    ts.pump.wake();
  }
}

void NotifyWaiters(Object& obj) {
  for (ThreadState* w : obj.waiters) Notify(*w);
}

DWORD NowTicks() {
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

}  // namespace miniwin::base::kernel
