#include "mini/shell/MiniDlg.h"

#include "platform/backend/video.h"

// The program's own resource numbers for the button pictures.
#include "resource.h"

#ifndef MINI_PROGRAM_KEY_WORD
#error "MINI_PROGRAM_KEY_WORD names the program's registry key word (kTonaroKeyWord or kMetrovaKeyWord)"
#endif

IMPLEMENT_DYNAMIC(CMiniDlg, CDialog)

BEGIN_MESSAGE_MAP(CMiniDlg, CDialog)
ON_WM_NCPAINT()
ON_WM_NCHITTEST()
ON_WM_NCACTIVATE()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOVE()
END_MESSAGE_MAP()

CMiniDlg::CMiniDlg(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent), m_posStore(MINI_PROGRAM_KEY_WORD) {}

CMiniDlg::~CMiniDlg() = default;

BOOL CMiniDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_posStore.Load();
  // While the dialog places itself the position it moves to is the stored one; if
  // that could not be read (another process held the registry), nothing is saved
  // until the user moves the window, so the stored position is not overwritten.
  m_bPlacing = true;
  // (0, 0) is what a missing position reads as, so it is centred like one; a
  // position with one coordinate zero, or a negative one (a monitor left of or
  // above the primary one), is taken as stored, as long as the window is then on
  // a screen: a position from a monitor that has gone, or a damaged value, would
  // leave the caption-less window where nobody can reach it.
  if (m_posStore.m_nLeft != 0 || m_posStore.m_nTop != 0) {
    LONG left = m_posStore.m_nLeft, top = m_posStore.m_nTop;
    CRect window;
    GetWindowRect(&window);
    std::vector<RECT> screens;
    if (auto* video = miniwin::backend::ScaledVideo()) screens = video->ScreenRects();
    KeepOnScreen(left, top, window.Width(), window.Height(), screens);
    ::SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    CenterWindow(GetDesktopWindow());
  }
  m_bPlacing = false;
  return TRUE;
}

// ---- buttons ------------------------------------------------------------------------

BOOL CMiniDlg::PtInButton(int right, int top, CPoint point) {
  CRect window;
  GetWindowRect(&window);
  CRect button(window.right - right, window.top + top, window.right - right + m_nButtonSize,
               window.top + top + m_nButtonSize);
  ScreenToClient(&button);
  return button.PtInRect(point);
}

BOOL CMiniDlg::PtInPinButton(CPoint point) { return PtInButton(m_nPinRight, m_nPinTop, point); }

BOOL CMiniDlg::PtInCloseButton(CPoint point) { return PtInButton(m_nCloseRight, m_nCloseTop, point); }

// Each redraw loads its picture anew, composes it off screen and puts it on the
// window with one block copy; nothing is cached.
void CMiniDlg::DrawCaptionButton(int right, int top, int state, UINT normal, UINT hot, UINT pressed,
                                 UINT inactive) {
  HDC window = ::GetWindowDC(m_hWnd);
  if (!window) return;
  CRect rect;
  GetWindowRect(&rect);
  const int x = rect.Width() - right;
  const int y = top;

  HDC memory = ::CreateCompatibleDC(window);
  HBITMAP bitmap = ::CreateCompatibleBitmap(window, m_nButtonSize, m_nButtonSize);
  HBITMAP oldBitmap = ::SelectObject(memory, bitmap);

  UINT picture = ::GetForegroundWindow() != m_hWnd ? inactive
                 : state == Pressed                ? pressed
                 : state == Hot                    ? hot
                                                   : normal;
  auto icon = static_cast<HICON>(::LoadImage(AfxGetResourceHandle(), MAKEINTRESOURCE(picture), IMAGE_ICON,
                                             m_nButtonSize, m_nButtonSize, LR_DEFAULTCOLOR));
  if (icon) {
    ::DrawIconEx(memory, 0, 0, icon, m_nButtonSize, m_nButtonSize, 0, nullptr, DI_NORMAL);
    ::BitBlt(window, x, y, m_nButtonSize, m_nButtonSize, memory, 0, 0, SRCCOPY);
    ::DestroyIcon(icon);
  }

  ::ReleaseDC(m_hWnd, window);
  ::SelectObject(memory, oldBitmap);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
}

void CMiniDlg::DrawPinButton() {
  DrawCaptionButton(m_nPinRight, m_nPinTop, m_nPinState, IDI_PIN_NORMAL, IDI_PIN_HOT, IDI_PIN_PRESSED,
                    IDI_PIN_INACTIVE);
}

void CMiniDlg::DrawCloseButton() {
  DrawCaptionButton(m_nCloseRight, m_nCloseTop, m_nCloseState, IDI_CLOSE_NORMAL, IDI_CLOSE_HOT, IDI_CLOSE_PRESSED,
                    IDI_CLOSE_INACTIVE);
}

// ---- non-client messages ----------------------------------------------------------------

void CMiniDlg::OnNcPaint() {
  // The buttons are the whole non-client look; there is no frame to paint.
  DrawPinButton();
  DrawCloseButton();
}

LRESULT CMiniDlg::OnNcHitTest(CPoint point) {
  CPoint client = point;
  ScreenToClient(&client);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(&placement);
  // Below the restored window's height (only a maximised window reaches there) the
  // default answer stands.
  if (client.y >= placement.rcNormalPosition.bottom - placement.rcNormalPosition.top)
    return CDialog::OnNcHitTest(point);
  // Both buttons share the pin's rows, without the top one: y = 4 drags.
  if (client.y > m_nPinTop && client.y < m_nPinTop + 13 && (PtInCloseButton(client) || PtInPinButton(client)))
    return HTCLIENT;
  // The background: the pointer has left the buttons, and a press drags the window.
  m_nPinState = Normal;
  m_nCloseState = Normal;
  DrawPinButton();
  DrawCloseButton();
  return placement.showCmd == SW_SHOWMAXIMIZED ? HTMAXBUTTON : HTCAPTION;
}

BOOL CMiniDlg::OnNcActivate(BOOL active) {
  BOOL result = CDialog::OnNcActivate(active);
  // The look follows the foreground window, which is already the new one here.
  DrawCloseButton();
  DrawPinButton();
  return result;
}

// ---- client mouse messages ---------------------------------------------------------------

void CMiniDlg::OnMouseMove(UINT flags, CPoint point) {
  // Pressed only while the left button alone is down: Shift or Ctrl held shows hot.
  const int over = flags == MK_LBUTTON ? Pressed : Hot;
  if (PtInPinButton(point)) {
    m_nPinState = over;
    DrawPinButton();
    m_nCloseState = Normal;
    DrawCloseButton();
  } else {
    m_nPinState = Normal;
    DrawPinButton();
    m_nCloseState = PtInCloseButton(point) ? over : Normal;
    DrawCloseButton();
  }
  CDialog::OnMouseMove(flags, point);
}

void CMiniDlg::OnLButtonDown(UINT flags, CPoint point) {
  if (PtInPinButton(point)) {
    m_nPinState = Pressed;
    DrawPinButton();
  } else if (PtInCloseButton(point)) {
    m_nCloseState = Pressed;
    DrawCloseButton();
  }
  CDialog::OnLButtonDown(flags, point);
}

// The action depends only on where the button is released, not where the press
// began.
void CMiniDlg::OnLButtonUp(UINT flags, CPoint point) {
  if (PtInPinButton(point)) {
    m_nPinState = Hot;
    DrawPinButton();
    ToggleStayOnTop();
  } else if (PtInCloseButton(point)) {
    m_nCloseState = Hot;
    DrawCloseButton();
    PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  CDialog::OnLButtonUp(flags, point);
}

// Topmost windows leave the taskbar (a tool window without WS_EX_APPWINDOW); the
// normal band brings the taskbar button back. The window is hidden meanwhile so the
// taskbar notices the change, and comes back restored.
void CMiniDlg::ToggleStayOnTop() {
  const DWORD exStyle = GetExStyle();
  ShowWindow(SW_HIDE);
  if (exStyle & WS_EX_TOPMOST) {
    ModifyStyleEx(0, WS_EX_APPWINDOW);
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  } else {
    ModifyStyleEx(WS_EX_APPWINDOW, 0);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  ShowWindow(SW_SHOWNORMAL);
}

// ---- position -----------------------------------------------------------------------------

void CMiniDlg::OnMove(int x, int y) {
  CDialog::OnMove(x, y);
  // While the dialog is being created, before its controls exist, nothing is saved.
  if (!::GetWindow(m_hWnd, GW_CHILD)) return;
  if (m_bPlacing && m_posStore.LoadBusy()) return;
  CRect rect;
  GetWindowRect(&rect);
  m_posStore.m_nLeft = rect.left;
  m_posStore.m_nTop = rect.top;
  m_posStore.Save();
  // Another process holds the registry: try again shortly, until it is written.
  if (m_posStore.SavePending()) ::SetTimer(m_hWnd, kSaveRetryTimer, kSaveRetryMs, &CMiniDlg::RetrySave);
}

void CALLBACK CMiniDlg::RetrySave(HWND hWnd, UINT, UINT_PTR id, DWORD) {
  auto* self = static_cast<CMiniDlg*>(CWnd::FromHandlePermanent(hWnd));
  if (self && self->m_posStore.SavePending()) self->m_posStore.Save();
  if (!self || !self->m_posStore.SavePending()) ::KillTimer(hWnd, id);
}
