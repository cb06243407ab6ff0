#include "mini/tonaro/AnalysisWorker.h"

#include <cmath>

void AnalyzeNewestBlock(CDominantFrequency& dominant, CMapFrequencyTo& mapper, CAudioInput* capture, BYTE* samples,
                        ULONG blockSize, CMouseRelayWnd* display) {
  if (!samples) return;
  BSTR note = nullptr;
  try {
    FLOAT frequency = 0;
    // A short copy still counts as a block. A capture that stalled or lost its
    // device gives no block: that reads as silence, and the lamps go dark.
    if (capture && capture->Read(samples, blockSize) != 0) dominant.Analyze(samples, &frequency);
    if (std::isnan(frequency) || static_cast<double>(frequency) < kSilenceHertz) {
      if (display) display->Reset();
      return;
    }
    FLOAT deviation = 0;
    // An in-out string: the mapper frees the preset when it writes its own, and
    // whatever is left afterwards is freed below once the display has copied it.
    note = SysAllocString(u"");
    mapper.Map(frequency, &note, &deviation);
    CString text;
    text.Format(u"%.0f", static_cast<double>(frequency));
    if (display) display->SetReading(text, note, deviation);
  } catch (const CException&) {
    if (display) display->Reset();
  }
  SysFreeString(note);
}

CWorkerStop::CWorkerStop() : m_hEvent(::CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}
CWorkerStop::~CWorkerStop() { ::CloseHandle(m_hEvent); }
void CWorkerStop::Request() { ::SetEvent(m_hEvent); }
bool CWorkerStop::Requested() const { return ::WaitForSingleObject(m_hEvent, 0) == WAIT_OBJECT_0; }
bool CWorkerStop::Sleep(DWORD ms) const { return ::WaitForSingleObject(m_hEvent, ms) == WAIT_OBJECT_0; }

void RunAnalysisLoop(const CWorkerStop& stop, const std::function<void()>& cycle) {
  while (!stop.Requested()) {
    cycle();
    if (stop.Sleep(kAnalysisPeriodMs)) break;
  }
}

void HaltWorker(CWinThread*& worker, CWorkerStop& stop) {
  stop.Request();
  if (!worker) return;
  // A worker that never ran is let run now: it sees the stop and ends.
  DWORD previous;
  do previous = worker->ResumeThread();
  while (previous > 1 && previous != static_cast<DWORD>(-1));
  ::WaitForSingleObject(worker->m_hThread, INFINITE);
  delete worker;
  worker = nullptr;
}
