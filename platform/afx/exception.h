// Framework exceptions. They are thrown by value and caught as const CException&;
// the framework shows an exception that escapes a message handler in a message box
// with its text, or "Internal application error." when it has none.
#pragma once

#include "platform/afx/cstring.h"
#include "platform/afx/object.h"
#include "platform/base/winerror.h"

class CException : public CObject {
 public:
  static const CRuntimeClass classCException;
  const CRuntimeClass* GetRuntimeClass() const override { return RUNTIME_CLASS(CException); }
  // Copies the text into the buffer (cut to fit) and returns TRUE when there is one.
  virtual BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;
  virtual CString GetErrorText() const { return CString(); }
};
inline const CRuntimeClass CException::classCException = {"CException", sizeof(CException), RUNTIME_CLASS(CObject)};

// A failed automation call: the server's own description when it gave one (an
// error raised with DISP_E_EXCEPTION), otherwise the text of the result code.
class COleDispatchException : public CException {
 public:
  static const CRuntimeClass classCOleDispatchException;
  const CRuntimeClass* GetRuntimeClass() const override { return RUNTIME_CLASS(COleDispatchException); }
  COleDispatchException(CString description, SCODE sc, UINT helpContext = 0, CString source = {})
      : m_strDescription(std::move(description)), m_strSource(std::move(source)), m_dwHelpContext(helpContext),
        m_scError(sc) {}
  CString GetErrorText() const override { return m_strDescription; }

  CString m_strDescription;
  CString m_strSource;
  DWORD m_dwHelpContext = 0;
  SCODE m_scError = 0;
};
inline const CRuntimeClass COleDispatchException::classCOleDispatchException = {
    "COleDispatchException", sizeof(COleDispatchException), RUNTIME_CLASS(CException)};

// The readable text of a result code, as the system would give it.
CString AfxResultText(HRESULT hr);
