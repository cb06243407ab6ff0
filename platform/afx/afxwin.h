// The framework's umbrella header: what the programs' classes derive from and use.
// Beside the core (objects, message maps, threads, strings, exceptions) it declares
// the window part: CWnd with message maps, CDialog with dialog data exchange,
// CWinApp, AfxMessageBox, and the ON_WM_... map entries.
//
// Every window a CWnd creates or subclasses runs through one window procedure,
// which finds the object, walks its message map (most derived class first) and
// falls back to the window's original procedure. An exception that escapes a
// handler is shown in a message box and the handler is abandoned.
#pragma once

#include <functional>

#include "platform/afx/afxgdi.h"
#include "platform/afx/afxtypes.h"
#include "platform/afx/cstring.h"
#include "platform/afx/exception.h"
#include "platform/afx/msgmap.h"
#include "platform/afx/object.h"
#include "platform/afx/winthread.h"
#include "platform/user/dialog.h"
#include "platform/user/winuser.h"

#define afx_msg

constexpr UINT ID_HELP = 0xE146;  // 57670
constexpr DWORD HID_BASE_RESOURCE = 0x00020000;
constexpr UINT AFX_IDP_PARSE_UINT = 0xF106;

class CDataExchange;
class CScrollBar;

class CWnd : public CCmdTarget {
  DECLARE_DYNAMIC(CWnd)
 public:
  CWnd() = default;
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The object attached to a window, or a temporary wrapper that lives until the
  // window is destroyed.
  static CWnd* FromHandle(HWND hWnd);
  static CWnd* FromHandlePermanent(HWND hWnd);
  BOOL Attach(HWND hWnd);
  HWND Detach();
  // Routes an existing window's messages through this object.
  BOOL SubclassWindow(HWND hWnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                      void* context = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                UINT id, LPVOID param = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx, int cy,
                HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
  virtual BOOL DestroyWindow();
  virtual void PostNcDestroy() {}

  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A notification a parent received from this window, offered back to it first
  // (owner drawing, colours, scrolling); TRUE when this window took it.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual void DoDataExchange(CDataExchange*) {}
  // The current message to its original procedure.
  LRESULT Default();

  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  // Tips for the window's child controls, their texts asked for with TTN_NEEDTEXT.
  BOOL EnableToolTips(BOOL enable = TRUE);

  // Window operations.
  LRESULT SendMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessage(m_hWnd, m, w, l); }
  BOOL PostMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessage(m_hWnd, m, w, l); }
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, cx, cy, repaint); }
  void MoveWindow(const RECT* r, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
  }
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
  void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
  void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
  void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
  void ScreenToClient(LPRECT r) const;
  void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
  void ClientToScreen(LPRECT r) const;
  BOOL GetWindowPlacement(WINDOWPLACEMENT* wp) const { return ::GetWindowPlacement(m_hWnd, wp); }
  // Centres the window over another, or over the desktop's work area.
  void CenterWindow(CWnd* alternateOwner = nullptr);
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(LPCRECT r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  BOOL RedrawWindow(LPCRECT r = nullptr, HRGN rgn = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, r, rgn, flags);
  }
  void SetWindowText(LPCWSTR text) { ::SetWindowText(m_hWnd, text); }
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
  CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CWnd* GetWindow(UINT cmd) const { return FromHandle(::GetWindow(m_hWnd, cmd)); }
  CWnd* GetTopWindow() const { return FromHandle(::GetTopWindow(m_hWnd)); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  HICON SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
  }
  void SetFont(CFont* font, BOOL redraw = TRUE) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
  }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
  static CWnd* GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }
  static CWnd* GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }
  BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
  CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
  UINT_PTR SetTimer(UINT_PTR id, UINT ms, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, ms, proc); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  CDC* GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
  CDC* GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
  int ReleaseDC(CDC* dc) { return dc ? ::ReleaseDC(m_hWnd, dc->m_hDC) : 0; }

  // Default handlers; each runs the original procedure for its message.
  afx_msg void OnPaint() { Default(); }
  afx_msg BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
  afx_msg void OnNcPaint() { Default(); }
  afx_msg LRESULT OnNcHitTest(CPoint) { return Default(); }
  afx_msg BOOL OnNcActivate(BOOL) { return static_cast<BOOL>(Default()); }
  afx_msg void OnMouseMove(UINT, CPoint) { Default(); }
  afx_msg void OnLButtonDown(UINT, CPoint) { Default(); }
  afx_msg void OnLButtonUp(UINT, CPoint) { Default(); }
  afx_msg void OnLButtonDblClk(UINT, CPoint) { Default(); }
  afx_msg void OnRButtonDown(UINT, CPoint) { Default(); }
  afx_msg void OnRButtonUp(UINT, CPoint) { Default(); }
  afx_msg void OnRButtonDblClk(UINT, CPoint) { Default(); }
  afx_msg void OnNcLButtonDown(UINT, CPoint) { Default(); }
  afx_msg void OnNcLButtonDblClk(UINT, CPoint) { Default(); }
  afx_msg void OnMove(int, int) { Default(); }
  afx_msg void OnSize(UINT, int, int) { Default(); }
  afx_msg HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
  afx_msg void OnSysCommand(UINT, LPARAM) { Default(); }
  afx_msg void OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
  afx_msg void OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
  afx_msg void OnTimer(UINT_PTR) { Default(); }
  afx_msg void OnDestroy() { Default(); }
  afx_msg void OnClose() { Default(); }
  afx_msg int OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
  afx_msg void OnSetFocus(CWnd*) { Default(); }
  afx_msg void OnKillFocus(CWnd*) { Default(); }
  afx_msg void OnActivate(UINT, CWnd*, BOOL) { Default(); }
  afx_msg void OnKeyDown(UINT, UINT, UINT) { Default(); }
  afx_msg void OnChar(UINT, UINT, UINT) { Default(); }
  afx_msg HBRUSH OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
  // F1 alone: the help command goes to the main window, which hands it to the
  // application.
  afx_msg BOOL OnHelpInfo(HELPINFO* info);

  WNDPROC m_pfnSuper = nullptr;  // the procedure the window had before us

 protected:
  DECLARE_MESSAGE_MAP()
  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
};

class CScrollBar : public CWnd {
  DECLARE_DYNAMIC(CScrollBar)
};

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Registers (once) and names a window class with these styles, cursor, brush and icon.
LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            HICON icon = nullptr);

// ---- dialog data exchange ---------------------------------------------------------

class CUserException : public CException {
 public:
  static const CRuntimeClass classCUserException;
  const CRuntimeClass* GetRuntimeClass() const override { return RUNTIME_CLASS(CUserException); }
};
inline const CRuntimeClass CUserException::classCUserException = {"CUserException", sizeof(CUserException),
                                                                    RUNTIME_CLASS(CException)};

class CDataExchange {
 public:
  CDataExchange(CWnd* dlg, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlg) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id);
  // Puts the focus back on the last control prepared (its whole text selected for
  // an edit box) and abandons the exchange.
  [[noreturn]] void Fail();

 private:
  HWND m_hLastControl = nullptr;
  bool m_bEditLastControl = false;
};

void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// Unsigned decimal text: leading white space, an optional sign (a minus wraps
// around), digits, anything after them ignored; no digits fails the exchange.
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, CString& value);
// Parses text as DDX_Text does for unsigned values; false when it holds no number.
bool AfxParseUnsigned(const WCHAR* text, UINT* value);

// ---- dialogs -------------------------------------------------------------------------

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr) : m_nIDHelp(templateId), m_nIDTemplate(templateId),
                                                                m_pParentWnd(parent) {}
  // Builds the dialog from its template, runs it modally until EndDialog, then
  // destroys its window through the virtual DestroyWindow.
  virtual INT_PTR DoModal();
  // A modeless dialog.
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  void EndDialog(int result);
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  UINT m_nIDHelp = 0;
  UINT m_nIDTemplate = 0;
  CWnd* m_pParentWnd = nullptr;

 protected:
  DECLARE_MESSAGE_MAP()
  BOOL CreateFromTemplate(HWND owner);
  void HandleOK() { OnOK(); }
  void HandleCancel() { OnCancel(); }
};

// ---- the application -------------------------------------------------------------

class CWinApp : public CWinThread {
 public:
  static const CRuntimeClass classCWinApp;
  const CRuntimeClass* GetRuntimeClass() const override { return RUNTIME_CLASS(CWinApp); }

  // Without a name the executable's file name is used.
  explicit CWinApp(LPCWSTR appName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitApplication() { return TRUE; }
  // Reads the process's command line (argv[0] is the program) before the display is
  // opened. Returns -1 to go on starting, or the exit code the process ends with at
  // once (after --help, --version, a wrong option). The framework's own ignores it.
  virtual int HandleCommandLine(int argc, char** argv);
  BOOL InitInstance() override { return TRUE; }
  int ExitInstance() override;
  void EnableHtmlHelp() { m_bHtmlHelp = TRUE; }
  void SetRegistryKey(LPCWSTR key);
  // The help command: opens the help file at the context of the main window's
  // dialog template (HID_BASE_RESOURCE + template number).
  afx_msg void OnHelp();
  virtual void WinHelp(DWORD_PTR data, UINT command = 0);

  CString m_strAppName;
  CString m_strExeName;
  CString m_strHelpFilePath;
  CString m_strRegistryKey;
  BOOL m_bHtmlHelp = FALSE;
  HINSTANCE m_hInstance = nullptr;

 protected:
  DECLARE_MESSAGE_MAP()
};
inline const CRuntimeClass CWinApp::classCWinApp = {"CWinApp", sizeof(CWinApp), RUNTIME_CLASS(CWinThread)};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
LPCWSTR AfxGetAppName();
// The help viewer: (help file, context number); installed by the help layer.
void AfxSetHelpViewer(std::function<void(const CString& file, DWORD context)> viewer);
// The program's entry: runs the application object's InitInstance, then its
// message loop or its ExitInstance. Without a display it returns 1 after the
// backend's one line on standard error.
int AfxWinMain();
// The same for a process's main(): the application object first handles the command
// line (HandleCommandLine), which may end the process before anything is opened.
int AfxWinMain(int argc, char** argv);

int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = 0);
// Shows an exception that escaped a handler: its own text, or "Internal
// application error." when it has none.
void AfxReportException(const CException* e);

// ---- message-map entries -----------------------------------------------------------
// Each entry's thunk unpacks the message and calls the handler with its real
// signature, so a handler with a wrong signature does not compile.

#define MINI_ON_MSG(message, body)                                                     \
  {static_cast<UINT>(message), 0, 0, 0,                                                \
   [](CCmdTarget* t_, UINT, [[maybe_unused]] WPARAM w_, [[maybe_unused]] LPARAM l_,   \
      LRESULT* r_) -> bool {                                                           \
     [[maybe_unused]] auto* self_ = static_cast<ThisClass*>(t_);                       \
     body;                                                                             \
     return true;                                                                      \
   }},

#define MINI_PT CPoint(GET_X_LPARAM(l_), GET_Y_LPARAM(l_))
#define MINI_KEYS static_cast<UINT>(w_)

#define ON_WM_PAINT() MINI_ON_MSG(WM_PAINT, self_->OnPaint(); *r_ = 0)
#define ON_WM_ERASEBKGND() \
  MINI_ON_MSG(WM_ERASEBKGND, *r_ = self_->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(w_))))
#define ON_WM_NCPAINT() MINI_ON_MSG(WM_NCPAINT, self_->OnNcPaint(); *r_ = 0)
#define ON_WM_NCHITTEST() MINI_ON_MSG(WM_NCHITTEST, *r_ = self_->OnNcHitTest(MINI_PT))
#define ON_WM_NCACTIVATE() MINI_ON_MSG(WM_NCACTIVATE, *r_ = self_->OnNcActivate(static_cast<BOOL>(w_)))
#define ON_WM_MOUSEMOVE() MINI_ON_MSG(WM_MOUSEMOVE, self_->OnMouseMove(MINI_KEYS, MINI_PT); *r_ = 0)
#define ON_WM_LBUTTONDOWN() MINI_ON_MSG(WM_LBUTTONDOWN, self_->OnLButtonDown(MINI_KEYS, MINI_PT); *r_ = 0)
#define ON_WM_LBUTTONUP() MINI_ON_MSG(WM_LBUTTONUP, self_->OnLButtonUp(MINI_KEYS, MINI_PT); *r_ = 0)
#define ON_WM_LBUTTONDBLCLK() MINI_ON_MSG(WM_LBUTTONDBLCLK, self_->OnLButtonDblClk(MINI_KEYS, MINI_PT); *r_ = 0)
#define ON_WM_RBUTTONDOWN() MINI_ON_MSG(WM_RBUTTONDOWN, self_->OnRButtonDown(MINI_KEYS, MINI_PT); *r_ = 0)
#define ON_WM_RBUTTONUP() MINI_ON_MSG(WM_RBUTTONUP, self_->OnRButtonUp(MINI_KEYS, MINI_PT); *r_ = 0)
#define ON_WM_RBUTTONDBLCLK() MINI_ON_MSG(WM_RBUTTONDBLCLK, self_->OnRButtonDblClk(MINI_KEYS, MINI_PT); *r_ = 0)
#define ON_WM_NCLBUTTONDOWN() MINI_ON_MSG(WM_NCLBUTTONDOWN, self_->OnNcLButtonDown(MINI_KEYS, MINI_PT); *r_ = 0)
#define ON_WM_NCLBUTTONDBLCLK() \
  MINI_ON_MSG(WM_NCLBUTTONDBLCLK, self_->OnNcLButtonDblClk(MINI_KEYS, MINI_PT); *r_ = 0)
#define ON_WM_MOVE() MINI_ON_MSG(WM_MOVE, self_->OnMove(GET_X_LPARAM(l_), GET_Y_LPARAM(l_)); *r_ = 0)
#define ON_WM_SIZE() MINI_ON_MSG(WM_SIZE, self_->OnSize(MINI_KEYS, LOWORD(l_), HIWORD(l_)); *r_ = 0)
#define ON_WM_QUERYDRAGICON() \
  MINI_ON_MSG(WM_QUERYDRAGICON, *r_ = reinterpret_cast<LRESULT>(self_->OnQueryDragIcon()))
#define ON_WM_SYSCOMMAND() MINI_ON_MSG(WM_SYSCOMMAND, self_->OnSysCommand(MINI_KEYS, l_); *r_ = 0)
#define ON_WM_HSCROLL()                                                                                       \
  MINI_ON_MSG(WM_HSCROLL, self_->OnHScroll(LOWORD(w_), HIWORD(w_),                                            \
                                           static_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(l_)))); \
              *r_ = 0)
#define ON_WM_VSCROLL()                                                                                       \
  MINI_ON_MSG(WM_VSCROLL, self_->OnVScroll(LOWORD(w_), HIWORD(w_),                                            \
                                           static_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(l_)))); \
              *r_ = 0)
#define ON_WM_TIMER() MINI_ON_MSG(WM_TIMER, self_->OnTimer(static_cast<UINT_PTR>(w_)); *r_ = 0)
#define ON_WM_DESTROY() MINI_ON_MSG(WM_DESTROY, self_->OnDestroy(); *r_ = 0)
#define ON_WM_CLOSE() MINI_ON_MSG(WM_CLOSE, self_->OnClose(); *r_ = 0)
#define ON_WM_CREATE() MINI_ON_MSG(WM_CREATE, *r_ = self_->OnCreate(reinterpret_cast<LPCREATESTRUCT>(l_)))
#define ON_WM_SETFOCUS() \
  MINI_ON_MSG(WM_SETFOCUS, self_->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(w_))); *r_ = 0)
#define ON_WM_KILLFOCUS() \
  MINI_ON_MSG(WM_KILLFOCUS, self_->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(w_))); *r_ = 0)
#define ON_WM_ACTIVATE()                                                                                   \
  MINI_ON_MSG(WM_ACTIVATE, self_->OnActivate(LOWORD(w_), CWnd::FromHandle(reinterpret_cast<HWND>(l_)),     \
                                             HIWORD(w_) != 0);                                             \
              *r_ = 0)
#define ON_WM_KEYDOWN() \
  MINI_ON_MSG(WM_KEYDOWN, self_->OnKeyDown(MINI_KEYS, LOWORD(l_), HIWORD(l_)); *r_ = 0)
#define ON_WM_CHAR() MINI_ON_MSG(WM_CHAR, self_->OnChar(MINI_KEYS, LOWORD(l_), HIWORD(l_)); *r_ = 0)
#define ON_WM_HELPINFO() MINI_ON_MSG(WM_HELP, *r_ = self_->OnHelpInfo(reinterpret_cast<HELPINFO*>(l_)))

// Commands and control notifications: WM_COMMAND with the id and code.
#define ON_COMMAND(id, memberFxn)                                                             \
  {WM_COMMAND, 0, static_cast<UINT>(id), 0,                                                   \
   [](CCmdTarget* t_, UINT, WPARAM, LPARAM, LRESULT* r_) -> bool {                            \
     static_cast<ThisClass*>(t_)->memberFxn();                                                \
     *r_ = 0;                                                                                 \
     return true;                                                                             \
   }},
#define ON_CONTROL(code, id, memberFxn)                                                       \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), 0,                             \
   [](CCmdTarget* t_, UINT, WPARAM, LPARAM, LRESULT* r_) -> bool {                            \
     static_cast<ThisClass*>(t_)->memberFxn();                                                \
     *r_ = 0;                                                                                 \
     return true;                                                                             \
   }},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
// WM_NOTIFY: handler void (NMHDR*, LRESULT*).
#define ON_NOTIFY(code, id, memberFxn)                                                        \
  {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), 0,                              \
   [](CCmdTarget* t_, UINT, WPARAM, LPARAM l_, LRESULT* r_) -> bool {                         \
     *r_ = 0;                                                                                 \
     static_cast<ThisClass*>(t_)->memberFxn(reinterpret_cast<NMHDR*>(l_), r_);                \
     return true;                                                                             \
   }},
// WM_NOTIFY over a range of ids: handler BOOL (UINT id, NMHDR*, LRESULT*); the
// entry takes the notification only when the handler returns TRUE.
#define ON_NOTIFY_EX_RANGE(code, firstId, lastId, memberFxn)                                  \
  {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(firstId), static_cast<UINT>(lastId), \
   [](CCmdTarget* t_, UINT, WPARAM w_, LPARAM l_, LRESULT* r_) -> bool {                      \
     *r_ = 0;                                                                                 \
     return static_cast<ThisClass*>(t_)->memberFxn(static_cast<UINT>(w_),                     \
                                                   reinterpret_cast<NMHDR*>(l_), r_) != FALSE; \
   }},

// The control wrappers (CStatic, CButton, CComboBox, CEdit, CSpinButtonCtrl,
// CSliderCtrl) and DDX_CBIndex.
#include "platform/afx/afxctl.h"  // IWYU pragma: export
