// The tuner's analysis worker: every 100 ms the newest captured block goes to the
// dominant-frequency object, a pitch of 13.5 Hz or more is named by the note
// mapper, and the result reaches the display (SetReading), or the display returns
// to its idle look (Reset).
#pragma once

#include <functional>

#include "mini/component/sonarix.h"
#include "mini/tonaro/AudioCapture.h"
#include "mini/tonaro/MouseRelayWnd.h"

// Below this many hertz a block counts as silence.
constexpr double kSilenceHertz = 13.5;
constexpr DWORD kAnalysisPeriodMs = 100;

// One analysis cycle over whatever the tuner owns. An error raised by a component
// call is caught here: the display is reset and the next cycle tries again.
void AnalyzeNewestBlock(CDominantFrequency& dominant, CMapFrequencyTo& mapper, CAudioInput* capture, BYTE* samples,
                        ULONG blockSize, CMouseRelayWnd* display);

// The worker's stop request: set once by the window thread, checked by the worker
// before each cycle and after each sleep.
class CWorkerStop {
 public:
  CWorkerStop();
  ~CWorkerStop();
  CWorkerStop(const CWorkerStop&) = delete;
  CWorkerStop& operator=(const CWorkerStop&) = delete;

  void Request();
  bool Requested() const;
  // Sleeps up to `ms`; returns true as soon as a stop is requested.
  bool Sleep(DWORD ms) const;

 private:
  HANDLE m_hEvent;
};

// The worker's loop: a cycle, then the sleep, until a stop is requested.
void RunAnalysisLoop(const CWorkerStop& stop, const std::function<void()>& cycle);

// Halts a worker thread and deletes its object. The thread may still be suspended
// (it is then let run, sees the stop at once and ends). While waiting the calling
// thread keeps running the messages other threads send it, so a worker that is
// inside a send to this thread (the display's Reset) finishes and ends.
void HaltWorker(CWinThread*& worker, CWorkerStop& stop);
