/*
 * Wraps an OS thread in a CWinThread object. CreateThread passes the object itself as the thread
 * parameter to ThreadEntry. ThreadEntry stores it in a per-thread slot for AfxGetThread. It then
 * runs either the worker function or InitInstance followed by Run or ExitInstance, and clears the
 * slot before the thread returns. Run calls PumpMessage until GetMessage yields WM_QUIT, and
 * ExitInstance turns that message's wParam into the exit code. The destructor closes m_hThread, so
 * the object must still exist while anyone waits on that handle.
 */
#include "platform/afx/winthread.h"

namespace {
// Each thread has its own copy, so a thread not entered through ThreadEntry reads null.
thread_local CWinThread* t_currentThread = nullptr;
}

CWinThread* AfxGetThread() { return t_currentThread; }

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam) {}

CWinThread::~CWinThread() {
  if (m_hThread) CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
  // A second call on an object that already holds a handle fails rather than overwriting
  // m_hThread.
  if (m_hThread) return FALSE;
  // Only the CREATE_SUSPENDED bit of the flags reaches the OS, and `this` is the parameter that
  // ThreadEntry casts back.
  m_hThread = ::CreateThread(lpSecurityAttrs, nStackSize, &CWinThread::ThreadEntry, this,
                             dwCreateFlags & CREATE_SUSPENDED, &m_nThreadID);
  return m_hThread ? TRUE : FALSE;
}

DWORD CWinThread::ThreadEntry(LPVOID self) {
  auto* thread = static_cast<CWinThread*>(self);
  t_currentThread = thread;
  DWORD code;
  if (thread->m_pfnThreadProc) {
    code = thread->m_pfnThreadProc(thread->m_pThreadParams);
  } else if (!thread->InitInstance()) {
    // The base InitInstance returns FALSE, so an object without a worker function ends here, with
    // ExitInstance still giving the exit code.
    code = static_cast<DWORD>(thread->ExitInstance());
  } else {
    code = static_cast<DWORD>(thread->Run());
  }
  t_currentThread = nullptr;
  // After an auto-delete the object is gone, which is why the exit code was saved in a local
  // first.
  if (thread->m_bAutoDelete) delete thread;
  return code;
}

DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }
DWORD CWinThread::SuspendThread() { return ::SuspendThread(m_hThread); }
BOOL CWinThread::SetThreadPriority(int nPriority) { return ::SetThreadPriority(m_hThread, nPriority); }

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // With no thread id (CreateThread never ran or failed) there is no target, so the call returns
  // FALSE without calling the OS.
  return m_nThreadID ? ::PostThreadMessage(m_nThreadID, message, wParam, lParam) : FALSE;
}

BOOL CWinThread::InitInstance() { return FALSE; }

BOOL CWinThread::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWinThread::PumpMessage() {
  if (!::GetMessage(&m_msgCur, nullptr, 0, 0)) return FALSE;
  if (!PreTranslateMessage(&m_msgCur)) ::DispatchMessage(&m_msgCur);
  return TRUE;
}

int CWinThread::Run() {
  while (PumpMessage()) {
  }
  return ExitInstance();
}

// m_msgCur starts zeroed, so on the InitInstance failure path the message is not WM_QUIT and the
// result is 0.
int CWinThread::ExitInstance() { return m_msgCur.message == WM_QUIT ? static_cast<int>(m_msgCur.wParam) : 0; }

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
  auto* thread = new CWinThread(pfnThreadProc, pParam);
  // The thread always starts suspended so that its priority is set before it runs any code; it is
  // resumed below unless the caller asked for suspended.
  if (!thread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
    delete thread;
    return nullptr;
  }
  thread->SetThreadPriority(nPriority);
  if (!(dwCreateFlags & CREATE_SUSPENDED)) thread->ResumeThread();
  // m_bAutoDelete is FALSE unless changed, so the caller owns the returned object and deletes it
  // after the thread ends.
  return thread;
}
