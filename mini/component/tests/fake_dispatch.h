// The base of the tests' stand-ins for the component's objects: the parts of
// IDispatch every stand-in answers alike (no other interfaces, no type
// information, counted references), so that each fake writes only its Invoke.
#pragma once

#include <atomic>

#include "platform/com/comabi.h"

namespace componenttest {

class FakeDispatch : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override { return static_cast<ULONG>(--refs_); }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

  // Whether every reference but the test's own has been given back. The object
  // lives on the test's stack: it is never deleted by a release.
  bool Released() const { return refs_ == 1; }

 private:
  std::atomic<long> refs_{1};  // the test's own reference
};

}  // namespace componenttest
