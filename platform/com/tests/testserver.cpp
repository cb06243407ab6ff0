// A minimal in-process automation server for the layer's own tests: one class,
// "miniwin.TestObject.1", with a property, a method with by-reference outputs and a
// method that always raises an error with a description.
#include <atomic>
#include <new>
#include <string>

#include "platform/com/comabi.h"
#include "platform/com/server_reg.h"

namespace {

// The same class identifier as in the GUID round-trip test; the ProgID is what CLSIDFromProgID
// looks up.
constexpr CLSID kClsid{0x6D1A2F40, 0x31C2, 0x4E0B, {0x9A, 0x51, 0x22, 0x7E, 0x10, 0xB3, 0x5C, 0x01}};
constexpr char16_t kProgId[] = u"miniwin.TestObject.1";
// Counts live TestObjects; DllCanUnloadNow answers S_FALSE while any exists.
std::atomic<long> g_objects{0};

class TestObject final : public IDispatch {
 public:
  TestObject() { ++g_objects; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // IUnknown and IDispatch both yield the same pointer, and each successful query adds a
    // reference.
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) {
      --g_objects;
      delete this;
    }
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }

  // Dispatch identifier 1 is an I4 property with get and put, 2 is Describe and 3 is Fail;
  // GetIDsOfNames resolves no names, so callers must pass these numbers.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* ei,
                 UINT* argErr) override {
    if (!params) return E_POINTER;
    switch (id) {
      case 1:
        if (flags & DISPATCH_PROPERTYGET) {
          if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
          if (!result) return E_POINTER;
          result->vt = VT_I4;
          result->lVal = value_;
          return S_OK;
        }
        if (flags & DISPATCH_PROPERTYPUT) {
          if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
          // Only an exact VT_I4 is accepted; no other variant type is converted.
          if (params->rgvarg[0].vt != VT_I4) return Mismatch(argErr, 0);
          value_ = params->rgvarg[0].lVal;
          return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
      case 2: {  // Describe(LONG n, BSTR* text, FLOAT* half)
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (params->cArgs != 3) return DISP_E_BADPARAMCOUNT;
        VARIANT* a = params->rgvarg;  // reversed: a[2] is the first argument
        if (a[2].vt != VT_I4) return Mismatch(argErr, 2);
        if (a[1].vt != (VT_BYREF | VT_BSTR)) return Mismatch(argErr, 1);
        if (a[0].vt != (VT_BYREF | VT_R4)) return Mismatch(argErr, 0);
        if (!a[1].pbstrVal || !a[0].pfltVal) return E_POINTER;
        std::u16string text = u"n=";
        // For n = 7, text becomes "n=7" and half becomes 3.5.
        for (char c : std::to_string(a[2].lVal)) text += static_cast<char16_t>(c);
        // The caller's previous string is freed before the new one is stored, so the by-reference
        // BSTR never leaks.
        SysFreeString(*a[1].pbstrVal);
        *a[1].pbstrVal = SysAllocString(text.c_str());
        *a[0].pfltVal = static_cast<float>(a[2].lVal) * 0.5f;
        return S_OK;
      }
      case 3:  // Fail()
        if (ei) {
          *ei = EXCEPINFO{};
          ei->bstrSource = SysAllocString(kProgId);
          ei->bstrDescription = SysAllocString(u"The test object refuses.");
          ei->scode = E_FAIL;
        }
        return DISP_E_EXCEPTION;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  // The index is in rgvarg order, which is the reverse of the argument list.
  static HRESULT Mismatch(UINT* argErr, UINT index) {
    if (argErr) *argErr = index;
    return DISP_E_TYPEMISMATCH;
  }
  std::atomic<ULONG> refs_{1};
  std::atomic<LONG> value_{0};
};

class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }  // a static object: counts do not matter
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* obj = new (std::nothrow) TestObject;
    if (!obj) return E_OUTOFMEMORY;
    // QueryInterface adds a reference and Release then drops the creation reference, leaving the
    // caller as the only owner. If the interface is refused, the count reaches zero and the object
    // is deleted, with *ppv left null.
    HRESULT hr = obj->QueryInterface(riid, ppv);
    obj->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};
Factory g_factory;

}  // namespace

// Only kClsid is served, and always through the single static factory.
MINI_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!(clsid == kClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

MINI_COM_EXPORT HRESULT DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }

// The address of this function locates the file the library was loaded from, so the registration
// names the very library that is running; RegisterInprocServer refuses a path that is not
// absolute.
MINI_COM_EXPORT HRESULT DllRegisterServer() {
  return miniwin::com::RegisterInprocServer(kClsid, kProgId, u"Layer test object",
                                            miniwin::com::LibraryPathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

MINI_COM_EXPORT HRESULT DllUnregisterServer() { return miniwin::com::UnregisterInprocServer(kClsid, kProgId); }
