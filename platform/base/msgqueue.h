// Per-thread message queues: posting, sending, retrieving and timers.
//
// Messages addressed to a window go to the queue of the thread that owns it. The
// window layer tells the queue layer which thread owns a window and how to run its
// procedure through RegisterWindowTarget; until a window is registered (or after it
// is unregistered) messages to it fail or are dropped.
#pragma once

#include <functional>

#include "platform/base/winbase.h"

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs the window procedure on the window's thread and returns its result. From
// another thread it blocks until that thread has run it, running in the meantime
// whatever other threads send to this one. Returns 0 for a window that does not
// exist, or whose thread ends before running the message.
LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// hWnd filter: null for any message of this thread, a window for that window's
// messages, (HWND)-1 for thread messages only. min == max == 0 means every message.
BOOL GetMessage(MSG* msg, HWND hWnd, UINT msgFilterMin, UINT msgFilterMax);
BOOL PeekMessage(MSG* msg, HWND hWnd, UINT msgFilterMin, UINT msgFilterMax, UINT removeMsg);
BOOL WaitMessage();
LRESULT DispatchMessage(const MSG* msg);
// Timers fire as WM_TIMER when the queue is otherwise empty, at most one per timer
// pending, like the OS's. A timer with a procedure calls it from DispatchMessage.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hWnd, UINT_PTR id);
DWORD GetQueueStatus(UINT flags);

namespace miniwin::base {

using WindowProcedure = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// Makes hWnd a message target owned by the calling thread; the procedure runs on
// that thread for sent and dispatched messages.
void RegisterWindowTarget(HWND hWnd, WindowProcedure proc);
// Forgets a window: later posts to it fail, queued messages for it are dropped when
// they would be dispatched, its timers are killed.
void UnregisterWindowTarget(HWND hWnd);
// The owning thread of a registered window, or 0.
DWORD WindowThread(HWND hWnd);
// Calls the window procedure of a registered window on the calling thread, which
// must own it; 0 for a window that is not registered.
LRESULT CallWindowTarget(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A source of input outside the queues (the windowing backend's event pump). Each
// wait of a thread with an input pump calls it before sleeping. A pump that can
// wait has the thread sleep inside the input source, which wakes it on OS input,
// on `wake` and on its deadline; otherwise the thread sleeps on its queue for at
// most maxSleepMs at a time, so OS events reach the queue while it waits anywhere.
struct InputPump {
  std::function<void()> pump;
  DWORD maxSleepMs = 10;
  // Optional: sleeps until OS input arrives, `wake` is called or `ms` milliseconds
  // have passed; false at once when it cannot wait on this thread now.
  std::function<bool(DWORD ms)> wait;
  // Ends a `wait` under way on another thread early. Called with the queues' lock
  // held, so it must not call back into them.
  std::function<void()> wake;
  // Optional: makes a message the queue does not hold (WM_PAINT for an invalid
  // window) when no posted message is waiting. Called without the queue's lock;
  // returns false when it has nothing. Announce new work with MarkSynthesizedWork.
  std::function<bool(MSG* msg, HWND filter, bool remove)> synthesize;
};
void SetThreadInputPump(InputPump pump);
void ClearThreadInputPump();

// Tells the thread's queue that its synthesize hook has something to give.
void MarkSynthesizedWork(DWORD threadId);

// Wakes the thread if it is waiting, so that it runs its input pump again.
void WakeThread(DWORD threadId);

}  // namespace miniwin::base
