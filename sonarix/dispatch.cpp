/*
 * Implements the IDispatch base that each automation object derives from. Every object holds its
 * own reference count and also counts itself in g_moduleRefs while it lives. Invoke runs in a
 * fixed order: it finds the member in the derived table, picks one access from the flags, checks
 * the argument count for gets and puts, clears the result and then calls the derived Call. Args
 * lets Call check method arguments and their exact types, and RaiseError reports readable
 * failures.
 */
#include "sonarix/dispatch.h"

namespace sonarix {

std::atomic<long> g_moduleRefs{0};

HRESULT Args::Expect(UINT count, Access access) const {
  // A null DISPPARAMS counts as no arguments at all.
  const UINT given = p_ ? p_->cArgs : 0;
  const UINT named = p_ ? p_->cNamedArgs : 0;
  if (named > 0) {
    // A property put names its value DISPID_PROPERTYPUT; nothing else may be named.
    if (access != Access::Put || named != 1 || !p_->rgdispidNamedArgs ||
        p_->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_NONAMEDARGS;
  }
  if (given != count) return DISP_E_BADPARAMCOUNT;
  // Only a nonzero count needs rgvarg, so zero-argument calls pass with a null array.
  if (count > 0 && !p_->rgvarg) return E_POINTER;
  return S_OK;
}

HRESULT Args::Type(UINT i, VARTYPE vt) const {
  if ((*this)[i].vt == vt) return S_OK;
  // The reported index is into rgvarg, which holds arguments in reverse: with cArgs 3, positional
  // argument 0 is reported as 2.
  if (argErr_) *argErr_ = p_->cArgs - 1 - i;
  return DISP_E_TYPEMISMATCH;
}

HRESULT RaiseError(EXCEPINFO* info, const char16_t* source, const char16_t* text) {
  if (info) {
    *info = EXCEPINFO{};
    info->bstrSource = SysAllocString(source);
    info->bstrDescription = SysAllocString(text);
    info->scode = E_INVALIDARG;
  }
  return DISP_E_EXCEPTION;
}

DispatchObject::DispatchObject(const Member* members, int count) : members_(members), memberCount_(count) {
  // Counting the object here and uncounting it in the destructor keeps the library loaded while
  // any object lives.
  g_moduleRefs.fetch_add(1);
}

DispatchObject::~DispatchObject() { g_moduleRefs.fetch_sub(1); }

HRESULT DispatchObject::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG DispatchObject::AddRef() { return refs_.fetch_add(1) + 1; }

ULONG DispatchObject::Release() {
  // refs_ starts at 1, so the creator owns the first reference and the object deletes itself on
  // the last Release.
  const ULONG left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT DispatchObject::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT DispatchObject::GetTypeInfo(UINT, LCID, void** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT DispatchObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  for (UINT n = 0; n < count; ++n) {
    ids[n] = DISPID_UNKNOWN;
    // Only names[0], the member's name, is resolved; every argument name makes the call fail with
    // DISP_E_UNKNOWNNAME.
    if (n > 0 || !names[n]) {  // no operation takes named arguments
      hr = DISP_E_UNKNOWNNAME;
      continue;
    }
    for (int m = 0; m < memberCount_; ++m) {
      const char16_t* a = members_[m].name;
      const char16_t* b = names[n];
      // Only ASCII letters are folded, so "Map" matches "map" but accented letters must match
      // exactly.
      auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
      while (*a && lower(*a) == lower(*b)) ++a, ++b;
      // Both strings must end together, so "Mapx" does not match "Map".
      if (!*a && !*b) ids[n] = members_[m].id;
    }
    if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispatchObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* excepInfo, UINT* argErr) {
  if (!(riid == GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const Member* member = nullptr;
  for (int m = 0; m < memberCount_; ++m)
    if (members_[m].id == id) member = &members_[m];
  if (!member) return DISP_E_MEMBERNOTFOUND;
  // Callers may offer a method call and a property get together; a put stands alone.
  Access access;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    if (!member->put || (flags & DISPATCH_PROPERTYPUTREF)) return DISP_E_MEMBERNOTFOUND;
    access = Access::Put;
  } else if (member->method && (flags & DISPATCH_METHOD)) {
    access = Access::Method;
  } else if (member->get && (flags & DISPATCH_PROPERTYGET)) {
    access = Access::Get;
  } else {
    return DISP_E_MEMBERNOTFOUND;
  }
  const Args args(params, argErr);
  if (access == Access::Get) {
    if (const HRESULT hr = args.Expect(0, access); FAILED(hr)) return hr;
    if (!result) return E_POINTER;
  } else if (access == Access::Put) {
    if (const HRESULT hr = args.Expect(1, access); FAILED(hr)) return hr;
  }
  // Method argument counts are not checked here; Call must check them with Args::Expect.
  if (result) VariantInit(result);
  return Call(id, access, args, result, excepInfo);
}

}  // namespace sonarix
