// The framework's control wrappers: thin CWnd classes over the standard controls of
// platform/user/controls.h, the drop-down list's data exchange, and the reflection
// that lets an owner-drawn CButton draw itself.
//
// Included by afxwin.h; not meant to be included on its own.
#pragma once

#include "platform/user/controls.h"

class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)
 public:
  BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
  // STM_SETIMAGE carries the image kind in wParam. The handle it returns is the image that was
  // shown before, cast back to the same kind.
  HBITMAP SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, 0 /* IMAGE_BITMAP */, reinterpret_cast<LPARAM>(bitmap)));
  }
  HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, 0, 0)); }
  HICON SetIcon(HICON icon) {
    return reinterpret_cast<HICON>(SendMessage(STM_SETIMAGE, 1 /* IMAGE_ICON */, reinterpret_cast<LPARAM>(icon)));
  }
  HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETIMAGE, 1, 0)); }
};

// Subclass and override DrawItem to paint a button made with an owner-draw style.
class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)
 public:
  BOOL Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Owner-drawn buttons draw here: the parent's WM_DRAWITEM for this button comes
  // back to it.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
  void SetState(BOOL pressed) { SendMessage(BM_SETSTATE, pressed); }
  // Keeps the low 16 bits of the window style, where the button's own style bits sit, and drops
  // the general window bits in the high word.
  UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

// Each method sends one message to the control and casts its answer to int, so the control's
// negative error codes pass through unchanged.
class CComboBox : public CWnd {
  DECLARE_DYNAMIC(CComboBox)
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddString(LPCWSTR text) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
  int InsertString(int index, LPCWSTR text) {
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
  }
  // Takes the index as UINT, unlike the other index parameters.
  int DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
  int GetLBTextLen(int index) const { return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index))); }
  // The caller's buffer must hold GetLBTextLen(index) characters plus a terminator; the CString
  // overload sizes the buffer that way itself.
  int GetLBText(int index, LPWSTR buffer) const {
    return static_cast<int>(SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer)));
  }
  void GetLBText(int index, CString& text) const;
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
  // The search starts after index `after`. FindString and FindStringExact differ only in the
  // message sent, so the matching rule is the control's.
  int FindString(int after, LPCWSTR text) const {
    return static_cast<int>(SendMessage(CB_FINDSTRING, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(text)));
  }
  int FindStringExact(int after, LPCWSTR text) const {
    return static_cast<int>(
        SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(text)));
  }
  // Finds the item as FindString does and also makes it the current selection.
  int SelectString(int after, LPCWSTR text) {
    return static_cast<int>(SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(text)));
  }
  void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show); }
  BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
};

class CEdit : public CWnd {
  DECLARE_DYNAMIC(CEdit)
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // LimitText and SetLimitText send the same message; they differ only in the parameter type and
  // the default.
  void LimitText(int max = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(max)); }
  void SetLimitText(UINT max) { SendMessage(EM_LIMITTEXT, max); }
  UINT GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
  // noScroll is accepted but not forwarded. The start of the selection goes in wParam and the end
  // in lParam.
  void SetSel(int start, int end, BOOL noScroll = FALSE) {
    (void)noScroll;
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
  }
  void GetSel(int& start, int& end) const;
  // canUndo is accepted but not forwarded; wParam is always 0.
  void ReplaceSel(LPCWSTR text, BOOL canUndo = FALSE) {
    (void)canUndo;
    SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
  }
  BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly)); }
  BOOL GetModify() const { return static_cast<BOOL>(SendMessage(EM_GETMODIFY)); }
  void SetModify(BOOL modified = TRUE) { SendMessage(EM_SETMODIFY, modified); }
  void Copy() { SendMessage(WM_COPY); }
  void Cut() { SendMessage(WM_CUT); }
  void Paste() { SendMessage(WM_PASTE); }
  void Clear() { SendMessage(WM_CLEAR); }
};

class CSpinButtonCtrl : public CWnd {
  DECLARE_DYNAMIC(CSpinButtonCtrl)
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Packs both bounds into one LPARAM, upper in the low word and lower in the high word.
  // SetRange(-5, 10) sends low word 0x000A and high word 0xFFFB.
  void SetRange(short lower, short upper) {
    SendMessage(UDM_SETRANGE, 0, MAKELONG(static_cast<WORD>(upper), static_cast<WORD>(lower)));
  }
  // Both bounds travel whole, lower in wParam and upper in lParam, so ranges beyond 16 bits are
  // kept.
  void SetRange32(int lower, int upper) {
    SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(static_cast<std::intptr_t>(lower)),
                static_cast<LPARAM>(upper));
  }
  // The control writes both bounds through the pointers it receives.
  void GetRange32(int& lower, int& upper) const {
    SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
  }
  // Only the low 16 bits of pos are sent, so SetPos(70000) sends 4464. Use SetPos32 for wider
  // values.
  int SetPos(int pos) { return static_cast<int>(SendMessage(UDM_SETPOS, 0, MAKELONG(static_cast<WORD>(pos), 0))); }
  int GetPos() const { return static_cast<int>(SendMessage(UDM_GETPOS)); }
  int SetPos32(int pos) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, static_cast<LPARAM>(pos))); }
  // The optional error flag is passed through lParam, and null is sent as is.
  int GetPos32(BOOL* error = nullptr) const {
    return static_cast<int>(SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error)));
  }
  CWnd* SetBuddy(CWnd* buddy) {
    // Sends the buddy's handle, or null to clear it, and wraps the handle the control returns
    // through FromHandle.
    return FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr))));
  }
  CWnd* GetBuddy() const { return FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY))); }
};

class CSliderCtrl : public CWnd {
  DECLARE_DYNAMIC(CSliderCtrl)
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Unlike the spin control's SetRange, lower goes in the low word and upper in the high word,
  // each cut to 16 bits. SetRange(0, 100) sends 0x00640000. Use SetRangeMin and SetRangeMax for
  // wider bounds.
  void SetRange(int lower, int upper, BOOL redraw = FALSE) {
    SendMessage(TBM_SETRANGE, redraw, MAKELONG(static_cast<WORD>(lower), static_cast<WORD>(upper)));
  }
  void SetRangeMin(int lower, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMIN, redraw, lower); }
  void SetRangeMax(int upper, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMAX, redraw, upper); }
  int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
  int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
  // Sends two separate queries, so the bounds are read one after the other.
  void GetRange(int& lower, int& upper) const {
    lower = GetRangeMin();
    upper = GetRangeMax();
  }
  // The framework's SetPos redraws.
  void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
  int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
  int SetLineSize(int size) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size)); }
  int GetLineSize() const { return static_cast<int>(SendMessage(TBM_GETLINESIZE)); }
  int SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
  int GetPageSize() const { return static_cast<int>(SendMessage(TBM_GETPAGESIZE)); }
};

// The selected index of a drop-down list; showing an index outside the items
// leaves the list without a selection.
void DDX_CBIndex(CDataExchange* dx, int id, int& index);

// The tooltip window a CWnd's EnableToolTips made, or null.
HWND AfxGetToolTip(const CWnd* wnd);
