// A stand-in for the Metronome component that records every call the dialog and
// the player make on it, and renders a recognisable signal: sample n after the
// last Restart is n % 30000 + 1.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "mini/component/tests/fake_dispatch.h"

class RecordingMetronome final : public componenttest::FakeDispatch {
 public:
  struct Call {
    std::string name;  // "BeatsPerMinute=", "BeatsPerMinute?", "Restart", "Render", ...
    long long value;   // the value written, or the Render count
  };

  LONG tempoToReport = 100;

  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.clear();
  }
  // The calls other than Render, in order, as "name value" texts.
  std::vector<std::string> Settings() {
    std::vector<std::string> out;
    for (const Call& c : Calls())
      if (c.name != "Render") out.push_back(c.name + (c.name == "Restart" ? "" : std::to_string(c.value)));
    return out;
  }
  int Count(const std::string& name) {
    int n = 0;
    for (const Call& c : Calls()) n += c.name == name;
    return n;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    std::lock_guard<std::mutex> g(m_lock);
    const bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
    switch (id) {
      case 2:
        if (put) {
          m_calls.push_back({"BeatsPerMinute=", p->rgvarg[0].lVal});
        } else {
          m_calls.push_back({"BeatsPerMinute?", 0});
          result->vt = VT_I4;
          result->lVal = tempoToReport;
        }
        return S_OK;
      case 3:
        m_calls.push_back({"BeatsPerMeasure=", p->rgvarg[0].lVal});
        return S_OK;
      case 7:
        m_calls.push_back({"Volume=", static_cast<long long>(p->rgvarg[0].ulVal)});
        return S_OK;
      case 8:
        m_calls.push_back({"Restart", 0});
        m_next = 0;
        return S_OK;
      case 9: {
        // Arguments arrive last first: the count, then the samples by reference.
        const ULONG count = p->rgvarg[0].ulVal;
        SHORT* samples = p->rgvarg[1].piVal;
        for (ULONG i = 0; i < count; ++i) samples[i] = static_cast<SHORT>(m_next++ % 30000 + 1);
        m_calls.push_back({"Render", count});
        return S_OK;
      }
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  std::mutex m_lock;
  std::vector<Call> m_calls;
  unsigned long m_next = 0;
};
