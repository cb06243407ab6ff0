// A stand-in for the Metronome component that records every call the dialog and
// the player make on it, and renders a recognisable signal: sample n after the
// last Restart is n % 30000 + 1.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/com/comabi.h"

class RecordingMetronome final : public IDispatch {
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
  // Whether every reference but the test's own has been given back.
  bool Released() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_refs == 1;
  }

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override {
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<ULONG>(++m_refs);
  }
  ULONG Release() override {
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<ULONG>(--m_refs);
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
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
  long m_refs = 1;  // the test's own reference
  unsigned long m_next = 0;
};
