/*
 * Implements exception text retrieval, readable texts for result codes, and COleDispatchDriver's
 * ownership and call path. CreateDispatch resolves a ProgID to a CLSID and creates the object
 * through CoCreateInstance. AttachDispatch and ReleaseDispatch keep m_lpDispatch and
 * m_bAutoRelease together. Call runs IDispatch::Invoke, frees string arguments and turns failure
 * into COleDispatchException, with the server's description when it gave one, otherwise
 * AfxResultText.
 */
#include "platform/afx/oledisp.h"

#include <cstdio>

#include "platform/com/com.h"

BOOL CException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  CString text = GetErrorText();
  if (lpszError && nMaxError) {
    // Leaves room for the terminator, e.g. nMaxError 4 with "Type mismatch." writes "Typ".
    UINT n = std::min<UINT>(static_cast<UINT>(text.GetLength()), nMaxError - 1);
    for (UINT i = 0; i < n; ++i) lpszError[i] = text.GetAt(static_cast<int>(i));
    lpszError[n] = 0;
  }
  // The result follows the text even when no buffer was given.
  return text.IsEmpty() ? FALSE : TRUE;
}

CString AfxResultText(HRESULT hr) {
  switch (hr) {
    case DISP_E_TYPEMISMATCH: return u"Type mismatch.";
    case DISP_E_BADPARAMCOUNT: return u"Invalid number of parameters.";
    case DISP_E_MEMBERNOTFOUND: return u"Member not found.";
    case DISP_E_PARAMNOTFOUND: return u"Parameter not found.";
    case DISP_E_UNKNOWNNAME: return u"Unknown name.";
    case DISP_E_BADVARTYPE: return u"Bad variable type.";
    case DISP_E_OVERFLOW: return u"Out of present range.";
    case E_POINTER: return u"Invalid pointer.";
    case E_OUTOFMEMORY: return u"Not enough memory.";
    case E_INVALIDARG: return u"The parameter is incorrect.";
    case E_NOTIMPL: return u"Not implemented.";
    case E_UNEXPECTED: return u"Catastrophic failure.";
    default: {
      CString text;
      // Codes not listed show in hex, e.g. 0x12345678 gives "Unspecified error (0x12345678).".
      text.Format(u"Unspecified error (0x%08X).", static_cast<unsigned>(hr));
      return text;
    }
  }
}

BOOL COleDispatchDriver::CreateDispatch(LPCWSTR lpszProgID) {
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(lpszProgID, &clsid))) return FALSE;
  return CreateDispatch(clsid);
}

BOOL COleDispatchDriver::CreateDispatch(REFCLSID clsid) {
  // Releasing first leaves the driver empty when creation fails.
  ReleaseDispatch();
  LPDISPATCH disp = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&disp))) || !disp)
    return FALSE;
  AttachDispatch(disp, TRUE);
  return TRUE;
}

void COleDispatchDriver::AttachDispatch(LPDISPATCH lpDispatch, BOOL bAutoRelease) {
  ReleaseDispatch();
  m_lpDispatch = lpDispatch;
  m_bAutoRelease = bAutoRelease;
}

// The caller takes the reference; nothing is released here.
LPDISPATCH COleDispatchDriver::DetachDispatch() {
  LPDISPATCH d = m_lpDispatch;
  m_lpDispatch = nullptr;
  return d;
}

void COleDispatchDriver::ReleaseDispatch() {
  if (m_lpDispatch && m_bAutoRelease) m_lpDispatch->Release();
  m_lpDispatch = nullptr;
}

void COleDispatchDriver::Call(DISPID id, WORD flags, VARIANT* args, UINT count, bool put, VARIANT* result) const {
  // A property put needs its value passed as the named argument DISPID_PROPERTYPUT.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{args, put ? &named : nullptr, count, put ? 1u : 0u};
  EXCEPINFO info;
  UINT argErr = 0;
  HRESULT hr = m_lpDispatch->Invoke(id, GUID_NULL, 0, flags, &params, result, &info, &argErr);
  // By-reference strings carry VT_BYREF as well, so only BSTRs copied into the call are freed,
  // whether or not it succeeded.
  for (UINT i = 0; i < count; ++i)
    if (args[i].vt == VT_BSTR) VariantClear(&args[i]);
  if (SUCCEEDED(hr)) return;
  CString description, source;
  SCODE sc = hr;
  if (hr == DISP_E_EXCEPTION) {
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    description = CString(info.bstrDescription, static_cast<int>(SysStringLen(info.bstrDescription)));
    source = CString(info.bstrSource, static_cast<int>(SysStringLen(info.bstrSource)));
    // The server's own scode wins when it set one.
    if (info.scode) sc = info.scode;
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
  } else {
    description = AfxResultText(hr);
  }
  throw COleDispatchException(description, sc, info.dwHelpContext, source);
}

void COleDispatchDriver::ExpectType(VARIANT& result, VARTYPE vt) {
  if (result.vt == vt) return;
  // Cleared so a wrongly typed result, such as a BSTR, is freed before the throw.
  VariantClear(&result);
  throw COleDispatchException(AfxResultText(DISP_E_TYPEMISMATCH), DISP_E_TYPEMISMATCH);
}
