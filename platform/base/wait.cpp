// Events, handles and waits: every wait of the layer (for objects, for messages,
// Sleep) is one loop that also runs sent messages and the input pump.
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/base/kernel_state.h"

namespace miniwin::base::kernel {

// The longest sleep in an input pump's wait: the pump also has periodic work (the
// screen-saver offer), which may come this much late.
constexpr long long kMaxPumpWaitMs = 1000;

// The one wait of the layer: objects, optionally the queue, a deadline; runs sent
// messages and the input pump while it waits.
DWORD WaitCore(DWORD count, const HANDLE* handles, bool waitAll, DWORD ms, bool watchQueue, DWORD mask) {
  std::unique_lock lk(g_lock);
  ThreadState& ts = CurrentLocked();
  std::vector<std::shared_ptr<Object>> objs;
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
  const auto deadline =
      ms == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
  for (auto& o : objs) o->waiters.push_back(&ts);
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
    if (waitAll && count) {
      if (std::all_of(objs.begin(), objs.end(), [](auto& o) { return o->Signaled(); })) {
        Unregister u{objs, ts};
        for (auto& o : objs) o->Consume();
        return WAIT_OBJECT_0;
      }
    } else {
      for (DWORD i = 0; i < count; ++i) {
        if (objs[i]->Signaled()) {
          Unregister u{objs, ts};
          objs[i]->Consume();
          return WAIT_OBJECT_0 + i;
        }
      }
    }
    if (watchQueue && QueueHas(ts, mask)) {
      Unregister u{objs, ts};
      return WAIT_OBJECT_0 + count;
    }
    auto now = Clock::now();
    if (now >= deadline) {
      Unregister u{objs, ts};
      return WAIT_TIMEOUT;
    }
    auto until = deadline;
    if (watchQueue && (mask & QS_TIMER)) until = std::min(until, NextTimerDue(ts));
    if (ts.hasPump && ts.pump.wait) {
      // Asleep in the input source, a thread costs nothing until something happens:
      // OS input, a Notify (posts, sends, signalled objects) or its deadline. The
      // flag is set under the lock that every Notify takes, so none is missed.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      const DWORD ms = static_cast<DWORD>(std::clamp<long long>(left, 0, kMaxPumpWaitMs));
      auto wait = ts.pump.wait;
      ts.inPumpWait = true;
      ts.pumpWoken = false;
      lk.unlock();
      const bool waited = wait(ms);
      lk.lock();
      ts.inPumpWait = false;
      // A Notify while the lock was free found no sleeper on cv: look again first.
      if (waited || ts.pumpWoken) continue;
    }
    if (ts.hasPump) until = std::min(until, now + std::chrono::milliseconds(ts.pump.maxSleepMs));
    if (until == Clock::time_point::max()) ts.cv.wait(lk);
    else ts.cv.wait_until(lk, until);
  }
}

}  // namespace miniwin::base::kernel

using namespace miniwin::base::kernel;

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR) {
  auto ev = std::make_shared<Event>();
  ev->manual = bManualReset != FALSE;
  ev->signaled = bInitialState != FALSE;
  std::lock_guard lk(g_lock);
  return AddHandle(std::move(ev));
}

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

DWORD WaitForSingleObject(HANDLE h, DWORD ms) { return WaitCore(1, &h, false, ms, false, 0); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  return WaitCore(count, handles, waitAll != FALSE, ms, false, 0);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD wakeMask) {
  return WaitCore(count, handles, waitAll != FALSE, ms, true, wakeMask);
}

void Sleep(DWORD ms) { WaitCore(0, nullptr, false, ms, false, 0); }

DWORD GetTickCount() { return NowTicks(); }

ULONGLONG GetTickCount64() {
  return static_cast<ULONGLONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }
