// Stand-ins for the component's two tuner objects, attached to the typed handles
// in place of created ones. Each answers like the component, records what it was
// told, and can be made to fail or to stop inside a call.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "mini/component/tests/fake_dispatch.h"

namespace tonarotest {

class FakeObject : public componenttest::FakeDispatch {
 public:
  // Runs inside every call before it answers (a test's gate or delay).
  std::function<void()> during;
  // Makes every call fail.
  std::atomic<bool> fail{false};
  std::atomic<int> calls{0};
};

class FakeDominantFrequency final : public FakeObject {
 public:
  std::atomic<ULONG> blockSize{8192};
  std::atomic<float> frequency{440.0f};
  std::atomic<int> analyzed{0};

  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*, UINT*) override {
    ++calls;
    if (during) during();
    if (fail) return E_FAIL;
    if (id == 3 && (flags & DISPATCH_PROPERTYGET) && result) {
      result->vt = VT_UI4;
      result->ulVal = blockSize;
      return S_OK;
    }
    if (id == 4 && p->cArgs == 2) {
      ++analyzed;
      *p->rgvarg[0].pfltVal = frequency;
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }
};

class FakeMapFrequencyTo final : public FakeObject {
 public:
  std::atomic<ULONG> key{1};
  std::atomic<LONG> reference{440};
  std::atomic<int> keyWrites{0};
  std::atomic<int> referenceWrites{0};
  std::atomic<const char16_t*> note{u"A"};
  std::atomic<float> cents{0.0f};
  // Answers Map with a null string (a mapper that names nothing).
  std::atomic<bool> nullNote{false};

  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*, UINT*) override {
    ++calls;
    if (during) during();
    if (fail) return E_FAIL;
    if ((id == 1 || id == 2) && (flags & DISPATCH_PROPERTYGET) && result) {
      if (id == 1) {
        result->vt = VT_UI4;
        result->ulVal = key;
      } else {
        result->vt = VT_I4;
        result->lVal = reference;
      }
      return S_OK;
    }
    if ((id == 1 || id == 2) && (flags & DISPATCH_PROPERTYPUT) && p->cArgs == 1) {
      if (id == 1) {
        key = p->rgvarg[0].ulVal;
        ++keyWrites;
      } else {
        reference = p->rgvarg[0].lVal;
        ++referenceWrites;
      }
      return S_OK;
    }
    if (id == 3 && p->cArgs == 3) {
      BSTR* out = p->rgvarg[1].pbstrVal;
      SysFreeString(*out);  // in-out: the caller's preset is ours to free
      *out = nullNote ? nullptr : SysAllocString(note.load());
      *p->rgvarg[0].pfltVal = cents;
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }
};

}  // namespace tonarotest
