// Kernel-object services: events, threads, waits, sleep and the tick counter.
// Every wait of the layer also runs the messages that other threads send to the
// waiting thread, so a thread blocked here never deadlocks a SendMessage to it.
#pragma once

#include "platform/base/winerror.h"

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
constexpr DWORD STILL_ACTIVE = 259;

constexpr DWORD CREATE_SUSPENDED = 0x4;

// Queue-status flags for MsgWaitForMultipleObjects.
constexpr DWORD QS_KEY = 0x0001;
constexpr DWORD QS_MOUSEMOVE = 0x0002;
constexpr DWORD QS_MOUSEBUTTON = 0x0004;
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_PAINT = 0x0020;
constexpr DWORD QS_SENDMESSAGE = 0x0040;
constexpr DWORD QS_HOTKEY = 0x0080;
constexpr DWORD QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
constexpr DWORD QS_INPUT = QS_MOUSE | QS_KEY;
constexpr DWORD QS_ALLEVENTS = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY;
constexpr DWORD QS_ALLINPUT = QS_ALLEVENTS | QS_SENDMESSAGE;

constexpr int THREAD_PRIORITY_NORMAL = 0;

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
BOOL CloseHandle(HANDLE h);

// Creates a thread that gets a message queue at once, so messages can be posted to
// it before it first looks at its queue. With CREATE_SUSPENDED the routine does not
// start before ResumeThread.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD flags, DWORD* threadId);
// Returns the previous suspend count, or (DWORD)-1 for a bad handle.
DWORD ResumeThread(HANDLE hThread);
// Only a thread that has not started running can be suspended here (a running thread
// cannot be stopped safely at an arbitrary point); otherwise returns (DWORD)-1.
DWORD SuspendThread(HANDLE hThread);
BOOL GetExitCodeThread(HANDLE hThread, DWORD* exitCode);
BOOL SetThreadPriority(HANDLE hThread, int priority);
DWORD GetCurrentThreadId();
DWORD GetThreadId(HANDLE hThread);

DWORD WaitForSingleObject(HANDLE h, DWORD ms);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms);
// Waits for an object or for a queued message of the kinds in wakeMask; a message
// gives WAIT_OBJECT_0 + count. "Queued" means present in the queue now, so a caller
// that leaves messages in its queue is woken at once.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD wakeMask);
void Sleep(DWORD ms);
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// The full path of the running program (module null: the program itself), as the
// OS knows it, with no limit on its length. Returns the number of characters copied
// without the terminator; a buffer that is too small receives the path cut to
// size - 1 characters and terminated, and the call returns size with
// ERROR_INSUFFICIENT_BUFFER, so a caller can retry with a larger buffer.
DWORD GetModuleFileName(HMODULE module, LPWSTR buffer, DWORD size);

DWORD GetLastError();
void SetLastError(DWORD code);
