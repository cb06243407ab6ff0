/*
 * Implements the control wrappers, the drop-down index exchange and the tooltip registry. Each
 * Create passes one standard control class name to CWnd::Create. An owner-drawn button takes back
 * its parent's WM_DRAWITEM through OnChildNotify. Tooltips live in one process-wide map from owner
 * window to tooltip window, guarded by a mutex: EnableToolTips writes it and AfxGetToolTip reads
 * it.
 */
#include <map>
#include <mutex>

#include "platform/afx/afxwin.h"
#include "platform/res/resource.h"

IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)

BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(WC_STATIC, text, style, rect, parent, id);
}

BOOL CButton::Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(WC_BUTTON, caption, style, rect, parent, id);
}

// Only WM_DRAWITEM is handled here; every other reflected message goes to CWnd's handling. The
// result slot is optional and is set to TRUE only when the caller passed one.
BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, result);
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  if (result) *result = TRUE;
  return TRUE;
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(WC_COMBOBOX, nullptr, style, rect, parent, id);
}

void CComboBox::GetLBText(int index, CString& text) const {
  // A negative length, as the control reports for an index with no item, empties the text instead
  // of sizing a buffer from it.
  int n = GetLBTextLen(index);
  if (n < 0) {
    text.Empty();
    return;
  }
  // One extra character gives room for the terminator CB_GETLBTEXT writes, which the resize then
  // drops: for "abc" the buffer holds 4 characters and ends at 3.
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  GetLBText(index, buf.data());
  buf.resize(static_cast<size_t>(n));
  text = CString(std::move(buf));
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(WC_EDIT, nullptr, style, rect, parent, id);
}

void CEdit::GetSel(int& start, int& end) const {
  DWORD a = 0, b = 0;
  // EM_GETSEL writes both ends through the pointers carried in wParam and lParam, so the DWORDs
  // must outlive the call.
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  start = static_cast<int>(a);
  end = static_cast<int>(b);
}

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(UPDOWN_CLASS, nullptr, style, rect, parent, id);
}

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(TRACKBAR_CLASS, nullptr, style, rect, parent, id);
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  // With no such control the call returns at once, and `index` keeps its value in both directions.
  HWND h = dx->PrepareCtrl(id);
  if (!h) return;
  if (dx->m_bSaveAndValidate) index = static_cast<int>(::SendMessage(h, CB_GETCURSEL, 0, 0));
  else ::SendMessage(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// ---- tooltips ----------------------------------------------------------------------------

namespace {
// Guards the owner-to-tooltip map, which is read from AfxGetToolTip and written from
// EnableToolTips.
std::mutex g_tipLock;
std::map<HWND, HWND>& Tips() {
  static std::map<HWND, HWND> m;
  return m;
}
}  // namespace

HWND AfxGetToolTip(const CWnd* wnd) {
  if (!wnd || !wnd->m_hWnd) return nullptr;
  std::lock_guard g(g_tipLock);
  auto it = Tips().find(wnd->m_hWnd);
  // An entry whose tooltip window is gone reads as null, but it stays in the map until the next
  // tooltip is created.
  return it != Tips().end() && ::IsWindow(it->second) ? it->second : nullptr;
}

// One tooltip serves the window's direct children: when the pointer rests on one,
// the window gets TTN_NEEDTEXT for it with the child's handle as the tool id
// (TTF_IDISHWND). A string number in the answer is looked up in the program's
// string table.
BOOL CWnd::EnableToolTips(BOOL enable) {
  if (!m_hWnd) return FALSE;
  HWND tip = AfxGetToolTip(this);
  // Disabling detaches the tooltip from the dialog and deactivates it, but keeps the window and
  // its map entry, so enabling again reuses the same tooltip.
  if (!enable) {
    miniwin::user::SetDialogToolTip(m_hWnd, nullptr);
    if (tip) ::SendMessage(tip, TTM_ACTIVATE, FALSE, 0);
    return TRUE;
  }
  static std::once_flag loader;
  // The string loader is installed once per process, by whichever window first enables tooltips.
  // It copies at most 255 characters, and a failed or empty lookup returns false.
  std::call_once(loader, [] {
    miniwin::user::SetToolTipStringLoader([](HINSTANCE inst, UINT id, std::u16string* text) {
      WCHAR buf[256] = {};
      int n = ::LoadString(inst, id, buf, 256);
      if (n <= 0) return false;
      text->assign(buf, static_cast<size_t>(n));
      return true;
    });
  });
  if (!tip) {
    // The tooltip is a 1×1 popup owned by this window; it is sized and placed only when it shows.
    tip = ::CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, TOOLTIPS_CLASS, u"",
                           WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 1, 1, m_hWnd, nullptr, nullptr, nullptr);
    if (!tip) return FALSE;
    // The owner's font is copied only when WM_GETFONT returns a non-null handle.
    if (auto font = reinterpret_cast<WPARAM>(reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0))))
      ::SendMessage(tip, WM_SETFONT, font, FALSE);
    std::lock_guard g(g_tipLock);
    // Entries whose owner window no longer exists are pruned here, while the lock is held, so the
    // map does not grow with dead windows. The window itself is created before the lock is taken.
    std::erase_if(Tips(), [](const auto& e) { return !::IsWindow(e.first); });
    Tips()[m_hWnd] = tip;
  }
  ::SendMessage(tip, TTM_ACTIVATE, TRUE, 0);
  // Runs on each enable, so a tooltip that was switched off is both reactivated and reattached.
  miniwin::user::SetDialogToolTip(m_hWnd, tip);
  return TRUE;
}
