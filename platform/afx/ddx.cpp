// Dialog data exchange: moving values between controls and members, with the
// checks that keep a value out of range from being taken.
#include "platform/afx/afxwin.h"

// ---- dialog data exchange -------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int id) {
  m_hLastControl = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  m_bEditLastControl = false;
  return m_hLastControl;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
  HWND h = PrepareCtrl(id);
  m_bEditLastControl = true;
  return h;
}

void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_hLastControl) {
    ::SetFocus(m_hLastControl);
    if (m_bEditLastControl) ::SendMessage(m_hLastControl, 0x00B1 /* EM_SETSEL */, 0, -1);
  }
  throw CUserException();
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (control.m_hWnd) return;
  HWND h = dx->PrepareCtrl(id);
  if (h) control.SubclassWindow(h);
}

bool AfxParseUnsigned(const WCHAR* text, UINT* value) {
  const WCHAR* p = text;
  while (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r' || *p == u'\v' || *p == u'\f') ++p;
  // A minus sign makes no positive integer: taking "-5" as 0 - 5 would wrap it to
  // a huge value.
  if (*p == u'+') ++p;
  if (*p < u'0' || *p > u'9') return false;
  std::uint64_t v = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    v = v * 10u + static_cast<std::uint64_t>(*p - u'0');
    if (v > 0xFFFFFFFFu) return false;  // nor does one that wraps
  }
  *value = static_cast<UINT>(v);
  return true;
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) {
  HWND h = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) {
    WCHAR buf[65] = {};
    ::GetWindowText(h, buf, 65);
    UINT parsed;
    if (!AfxParseUnsigned(buf, &parsed)) {
      AfxMessageBox(u"Please enter a positive integer.", MB_OK | MB_ICONWARNING, AFX_IDP_PARSE_UINT);
      dx->Fail();
    }
    value = parsed;
  } else {
    CString s;
    s.Format(u"%u", value);
    ::SetWindowText(h, s);
  }
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) {
    WCHAR buf[65] = {};
    ::GetWindowText(h, buf, 65);
    UINT parsed = 0;
    const WCHAR* p = buf;
    while (*p == u' ' || *p == u'\t') ++p;
    const bool negative = *p == u'-';
    if (negative) ++p;
    // The sign is taken here, the digits by the unsigned parser; the magnitude must
    // fit an int of that sign.
    const bool ok = (*p >= u'0' && *p <= u'9') && AfxParseUnsigned(p, &parsed) &&
                    parsed <= (negative ? 0x80000000u : 0x7FFFFFFFu);
    if (!ok) {
      AfxMessageBox(u"Please enter an integer.", MB_OK | MB_ICONWARNING);
      dx->Fail();
    }
    value = negative ? static_cast<int>(0u - parsed) : static_cast<int>(parsed);
  } else {
    CString s;
    s.Format(u"%d", value);
    ::SetWindowText(h, s);
  }
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) {
    CWnd::FromHandle(h)->GetWindowText(value);
  } else {
    ::SetWindowText(h, value);
  }
}
