// CWinThread: a thread object. Either it runs a worker routine (AfxBeginThread with
// a function), or it runs InitInstance, then its message loop Run, then
// ExitInstance. The object never deletes itself unless m_bAutoDelete is set: its
// owner ends the thread (a quit message or a stop request, then a wait on
// m_hThread) and deletes it.
#pragma once

#include "platform/afx/msgmap.h"
#include "platform/base/msgqueue.h"

class CWnd;
using AFX_THREADPROC = UINT (*)(LPVOID);

class CWinThread : public CCmdTarget {
 public:
  static const CRuntimeClass classCWinThread;
  const CRuntimeClass* GetRuntimeClass() const override { return RUNTIME_CLASS(CWinThread); }

  CWinThread();
  CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
  ~CWinThread() override;
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  // Starts the OS thread; with CREATE_SUSPENDED it waits for ResumeThread.
  BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
  DWORD ResumeThread();
  DWORD SuspendThread();
  BOOL SetThreadPriority(int nPriority);
  BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);

  virtual BOOL InitInstance();
  // The message loop: GetMessage, PreTranslateMessage, DispatchMessage until
  // WM_QUIT; returns ExitInstance's result.
  virtual int Run();
  virtual int ExitInstance();
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // Runs one message through PreTranslateMessage and dispatch; FALSE on WM_QUIT.
  virtual BOOL PumpMessage();
  virtual CWnd* GetMainWnd() { return m_pMainWnd; }

  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  BOOL m_bAutoDelete = FALSE;
  CWnd* m_pMainWnd = nullptr;
  AFX_THREADPROC m_pfnThreadProc = nullptr;
  LPVOID m_pThreadParams = nullptr;

 protected:
  MSG m_msgCur{};

 private:
  static DWORD ThreadEntry(LPVOID self);
};

inline const CRuntimeClass CWinThread::classCWinThread = {"CWinThread", sizeof(CWinThread),
                                                          RUNTIME_CLASS(CCmdTarget)};

// The thread object of the calling thread, or null for a thread not started by one.
CWinThread* AfxGetThread();

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
