// COleDispatchDriver: an owned reference to one automation object created by ProgID,
// with typed calls. The argument types decide the VARIANT types sent: SHORT, LONG,
// ULONG, FLOAT and BYTE values by value, pointers to them (and BSTR*) by reference,
// wide strings as BSTR. A call on an empty driver does nothing and leaves its
// outputs as they were; a call the object fails throws COleDispatchException.
#pragma once

#include <type_traits>
#include <utility>

#include "platform/afx/exception.h"
#include "platform/com/comabi.h"

namespace miniwin::afx {

template <typename T>
struct VariantOf;
template <>
struct VariantOf<SHORT> {
  static constexpr VARTYPE vt = VT_I2;
  static SHORT& Field(VARIANT& v) { return v.iVal; }
  static SHORT*& RefField(VARIANT& v) { return v.piVal; }
};
template <>
struct VariantOf<LONG> {
  static constexpr VARTYPE vt = VT_I4;
  static LONG& Field(VARIANT& v) { return v.lVal; }
  static LONG*& RefField(VARIANT& v) { return v.plVal; }
};
template <>
struct VariantOf<ULONG> {
  static constexpr VARTYPE vt = VT_UI4;
  static ULONG& Field(VARIANT& v) { return v.ulVal; }
  static ULONG*& RefField(VARIANT& v) { return v.pulVal; }
};
template <>
struct VariantOf<FLOAT> {
  static constexpr VARTYPE vt = VT_R4;
  static FLOAT& Field(VARIANT& v) { return v.fltVal; }
  static FLOAT*& RefField(VARIANT& v) { return v.pfltVal; }
};
template <>
struct VariantOf<BYTE> {
  static constexpr VARTYPE vt = VT_UI1;
  static BYTE& Field(VARIANT& v) { return v.bVal; }
  static BYTE*& RefField(VARIANT& v) { return v.pbVal; }
};
template <>
struct VariantOf<BSTR> {
  static constexpr VARTYPE vt = VT_BSTR;
  static BSTR*& RefField(VARIANT& v) { return v.pbstrVal; }
};

// Fills one argument slot. Strings passed in are copied to a BSTR that the call
// frees afterwards.
template <typename T>
void SetArgument(VARIANT& v, T value) {
  if constexpr (std::is_pointer_v<T> && !std::is_same_v<T, const WCHAR*>) {
    using Pointee = std::remove_pointer_t<T>;
    static_assert(!std::is_const_v<Pointee>, "by-reference arguments must be writable");
    v.vt = VT_BYREF | VariantOf<Pointee>::vt;
    VariantOf<Pointee>::RefField(v) = value;
  } else if constexpr (std::is_same_v<T, const WCHAR*>) {
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(value ? value : u"");
  } else {
    v.vt = VariantOf<T>::vt;
    VariantOf<T>::Field(v) = value;
  }
}

}  // namespace miniwin::afx

class COleDispatchDriver {
 public:
  COleDispatchDriver() = default;
  explicit COleDispatchDriver(LPDISPATCH lpDispatch, BOOL bAutoRelease = TRUE)
      : m_lpDispatch(lpDispatch), m_bAutoRelease(bAutoRelease) {}
  ~COleDispatchDriver() { ReleaseDispatch(); }
  COleDispatchDriver(const COleDispatchDriver&) = delete;
  COleDispatchDriver& operator=(const COleDispatchDriver&) = delete;

  // Creates the object; FALSE and an empty driver on any failure.
  BOOL CreateDispatch(LPCWSTR lpszProgID);
  BOOL CreateDispatch(REFCLSID clsid);
  void AttachDispatch(LPDISPATCH lpDispatch, BOOL bAutoRelease = TRUE);
  LPDISPATCH DetachDispatch();
  void ReleaseDispatch();
  bool IsEmpty() const { return m_lpDispatch == nullptr; }

  template <typename... Args>
  void InvokeMethod(DISPID id, Args... args) {
    if (!m_lpDispatch) return;
    VARIANT args_[sizeof...(Args) + 1];
    Fill(args_, sizeof...(Args), args...);
    Call(id, DISPATCH_METHOD, args_, sizeof...(Args), false, nullptr);
  }

  template <typename T>
  void GetProperty(DISPID id, T* value) const {
    if (!m_lpDispatch || !value) return;
    VARIANT result;
    Call(id, DISPATCH_PROPERTYGET, nullptr, 0, false, &result);
    if constexpr (std::is_same_v<T, CString>) {
      ExpectType(result, VT_BSTR);
      *value = CString(result.bstrVal, static_cast<int>(SysStringLen(result.bstrVal)));
      VariantClear(&result);
    } else {
      ExpectType(result, miniwin::afx::VariantOf<T>::vt);
      *value = miniwin::afx::VariantOf<T>::Field(result);
    }
  }

  template <typename T>
  void SetProperty(DISPID id, T value) {
    if (!m_lpDispatch) return;
    VARIANT arg;
    miniwin::afx::SetArgument(arg, value);
    Call(id, DISPATCH_PROPERTYPUT, &arg, 1, true, nullptr);
  }

  LPDISPATCH m_lpDispatch = nullptr;
  BOOL m_bAutoRelease = TRUE;

 private:
  // Arguments go to the server in reverse order: the last one first.
  template <typename First, typename... Rest>
  static void Fill(VARIANT* slots, std::size_t count, First first, Rest... rest) {
    miniwin::afx::SetArgument(slots[count - 1], first);
    if constexpr (sizeof...(Rest) > 0) Fill(slots, count - 1, rest...);
  }
  static void Fill(VARIANT*, std::size_t) {}

  // Runs the call, frees the BSTRs made for string arguments, and throws on failure.
  void Call(DISPID id, WORD flags, VARIANT* args, UINT count, bool put, VARIANT* result) const;
  static void ExpectType(VARIANT& result, VARTYPE vt);
};
