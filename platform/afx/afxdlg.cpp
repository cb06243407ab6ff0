// Dialogs: made from their templates, modal or modeless, with the list items the
// template carries, and OK and Cancel.
#include "platform/afx/afx_internal.h"
#include "platform/afx/afxwin.h"
#include "platform/res/resource.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

namespace {
// The dialog procedure the template's window gets: the object answers everything.
INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
}  // namespace

// ---- CDialog --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, HandleOK)
ON_COMMAND(IDCANCEL, HandleCancel)
END_MESSAGE_MAP()

BOOL CDialog::CreateFromTemplate(HWND owner) {
  const auto* t = miniwin::res::FindDialog(static_cast<WORD>(m_nIDTemplate));
  if (!t) return FALSE;
  miniwin::afx::detail::HookNextWindow(this);
  HWND h = ::CreateDialogIndirectParam(AfxGetResourceHandle(), t, owner, AfxDlgProc, 0);
  miniwin::user::SetCreateHook(nullptr);
  if (!h && m_hWnd) Detach();
  return h != nullptr;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_nIDTemplate = templateId;
  if (!m_nIDHelp) m_nIDHelp = templateId;
  m_pParentWnd = parent;
  return CreateFromTemplate(parent ? parent->m_hWnd : nullptr);
}

INT_PTR CDialog::DoModal() {
  HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  if (owner) owner = ::GetAncestorTopLevel(owner);
  bool disabled = owner && ::IsWindowEnabled(owner);
  if (disabled) ::EnableWindow(owner, FALSE);
  INT_PTR result = -1;
  if (CreateFromTemplate(owner)) {
    // The loop lets each window on the way to the dialog look at a message first.
    MSG msg;
    for (;;) {
      if (!m_hWnd || !::IsWindow(m_hWnd)) break;
      if (miniwin::user::DialogEnded(m_hWnd, &result)) break;
      BOOL r = ::GetMessage(&msg, nullptr, 0, 0);
      if (r <= 0) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        result = IDCANCEL;
        break;
      }
      bool taken = false;
      for (HWND h = msg.hwnd; h && !taken; h = (::GetWindowLong(h, GWL_STYLE) & WS_CHILD) ? ::GetParent(h) : nullptr) {
        if (CWnd* w = FromHandlePermanent(h)) taken = w->PreTranslateMessage(&msg) != FALSE;
        if (h == m_hWnd) break;
      }
      if (!taken) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
      }
    }
    if (disabled && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
    if (m_hWnd) {
      ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
      DestroyWindow();
    }
  } else if (disabled) {
    ::EnableWindow(owner, TRUE);
  }
  return result;
}

void CDialog::EndDialog(int result) {
  if (m_hWnd) ::EndDialog(m_hWnd, result);
}

// Sends each control the items its dialog's DLGINIT resource lists (records of
// control, message, byte count and a terminated UTF-16 text); a record that runs
// past the end of the resource ends the list.
static void ExecuteDlgInit(HWND dialog, UINT templateId) {
  if (templateId > 0xFFFF) return;
  auto data = miniwin::res::FindData(miniwin::res::Type::DlgInit, static_cast<WORD>(templateId));
  std::size_t at = 0;
  while (data.size() - at >= 8) {
    const BYTE* r = data.data() + at;
    const WORD control = static_cast<WORD>(r[0] | r[1] << 8);
    const WORD message = static_cast<WORD>(r[2] | r[3] << 8);
    const std::size_t bytes = static_cast<std::size_t>(r[4]) | static_cast<std::size_t>(r[5]) << 8 |
                              static_cast<std::size_t>(r[6]) << 16 | static_cast<std::size_t>(r[7]) << 24;
    if (bytes > data.size() - at - 8 || bytes % 2) return;
    std::u16string text(bytes / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(r[8 + 2 * i] | r[9 + 2 * i] << 8);
    ::SendDlgItemMessage(dialog, control, message, 0, reinterpret_cast<LPARAM>(text.c_str()));
    at += 8 + bytes;
  }
}

BOOL CDialog::OnInitDialog() {
  ExecuteDlgInit(m_hWnd, m_nIDTemplate);
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg) { return ::IsDialogMessage(m_hWnd, msg); }

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_INITDIALOG) {
    *result = OnInitDialog();
    return TRUE;
  }
  return CWnd::OnWndMsg(message, wParam, lParam, result);
}
