// The in-process server's entry points: class objects, registration under
// HKEY_CLASSES_ROOT, and the unload check.
#include <new>

#include "platform/com/server_reg.h"
#include "sonarix/clsids.h"
#include "sonarix/dispatch.h"
#include "sonarix/objects.h"

namespace sonarix {
namespace {

// One row per creatable class: its CLSID, its ProgID, a description for registration, and the
// function that creates a new instance.
struct ClassEntry {
  const CLSID* clsid;
  const char16_t* progId;
  const char16_t* description;
  IDispatch* (*create)();
};

// DllGetClassObject, DllRegisterServer and DllUnregisterServer all walk this same table in order.
const ClassEntry kClasses[] = {
    {&kClsidDominantFrequency, kProgIdDominantFrequency, u"sonarix dominant frequency", NewDominantFrequency},
    {&kClsidMapFrequencyTo, kProgIdMapFrequencyTo, u"sonarix frequency to note", NewMapFrequencyTo},
    {&kClsidMetronome, kProgIdMetronome, u"sonarix metronome", NewMetronome},
};

class ClassFactory final : public IClassFactory {
 public:
  // Every factory counts in g_moduleRefs from construction until its private destructor runs, so
  // DllCanUnloadNow answers S_FALSE while any factory is alive.
  explicit ClassFactory(const ClassEntry& entry) : entry_(entry) { g_moduleRefs.fetch_add(1); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
  // The factory deletes itself when its count reaches zero. The destructor is private, so Release
  // is the only way one is freed.
  ULONG Release() override {
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Aggregation is refused.
    if (outer) return CLASS_E_NOAGGREGATION;
    IDispatch* object = entry_.create();
    if (!object) return E_OUTOFMEMORY;
    // The new object starts with one reference. QueryInterface adds the caller's reference on
    // success, and the Release drops the creation reference, so a failed query frees the object.
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    // LockServer moves the module count by one in either direction, with no check that unlocks are
    // paired with locks.
    g_moduleRefs.fetch_add(lock ? 1 : -1);
    return S_OK;
  }

 private:
  ~ClassFactory() { g_moduleRefs.fetch_sub(1); }
  // This refers to a row of the static kClasses, so it outlives every factory.
  const ClassEntry& entry_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace
}  // namespace sonarix

MINI_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const auto& entry : sonarix::kClasses) {
    if (!(*entry.clsid == clsid)) continue;
    // A new factory is made for each call and starts with one reference. The query-then-Release
    // pattern leaves the caller holding the only reference, or frees the factory when the query
    // fails.
    auto* factory = new (std::nothrow) sonarix::ClassFactory(entry);
    if (!factory) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

MINI_COM_EXPORT HRESULT DllCanUnloadNow() { return sonarix::g_moduleRefs.load() == 0 ? S_OK : S_FALSE; }

MINI_COM_EXPORT HRESULT DllRegisterServer() {
  // The path of the module that contains this function is what registration records for every
  // class.
  const std::u16string path = miniwin::com::LibraryPathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  // Registration stops at the first failure, and classes registered before it stay registered.
  for (const auto& entry : sonarix::kClasses) {
    const HRESULT hr = miniwin::com::RegisterInprocServer(*entry.clsid, entry.progId, entry.description, path);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

MINI_COM_EXPORT HRESULT DllUnregisterServer() {
  HRESULT result = S_OK;
  // Unregistration goes on past failures and returns the last one seen, so one missing class does
  // not leave the others behind.
  for (const auto& entry : sonarix::kClasses) {
    const HRESULT hr = miniwin::com::UnregisterInprocServer(*entry.clsid, entry.progId);
    if (FAILED(hr)) result = hr;
  }
  return result;
}
