// Shared plumbing of the component's automation objects: reference counting, the
// module's object count, and the checks every Invoke makes on its arguments.
#pragma once

#include <atomic>

#include "platform/com/comabi.h"

namespace sonarix {

// Live objects and server locks; the library may unload when both are zero.
extern std::atomic<long> g_moduleRefs;

// What an operation is: a property with a getter and/or setter, or a method.
enum class Access { Get, Put, Method };

// Arguments of one Invoke, checked against what an operation accepts. Positional
// argument i is rgvarg[cArgs - 1 - i].
class Args {
 public:
  Args(DISPPARAMS* params, UINT* argErr) : p_(params), argErr_(argErr) {}
  // The right count and no named arguments other than a property put's value.
  HRESULT Expect(UINT count, Access access) const;
  // The type of positional argument i, exactly; DISP_E_TYPEMISMATCH otherwise.
  HRESULT Type(UINT i, VARTYPE vt) const;
  VARIANT& operator[](UINT i) const { return p_->rgvarg[p_->cArgs - 1 - i]; }

 private:
  DISPPARAMS* p_;
  UINT* argErr_;
};

// Fills the exception record with a readable text and returns DISP_E_EXCEPTION.
HRESULT RaiseError(EXCEPINFO* info, const char16_t* source, const char16_t* text);

// A table entry: dispatch number, name, and which accesses it serves.
struct Member {
  DISPID id;
  const char16_t* name;
  bool get, put, method;
};

// IDispatch with reference counting, name lookup and the choice of access; the
// derived object implements Call for one member and access.
class DispatchObject : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, void** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override;

 protected:
  DispatchObject(const Member* members, int count);
  virtual ~DispatchObject();
  virtual HRESULT Call(DISPID id, Access access, const Args& args, VARIANT* result, EXCEPINFO* info) = 0;

 private:
  std::atomic<ULONG> refs_{1};
  const Member* members_;
  int memberCount_;
};

}  // namespace sonarix
