// CMiniDlg is the dialog both programs' main dialogs derive from. The dialogs have
// no caption, so the frame supplies what a caption would: the whole background
// drags the window, and two buttons that the frame draws itself sit in the top-right
// corner, a stay-on-top button (push-pin) and a close button (cross). Each button
// looks normal, hot, pressed, or inactive while the dialog is not the foreground
// window. The dialog opens where it was last moved to (CWindowPosStore), or centred
// when no position is stored, and stores its position on every move.
//
// The frame is compiled into each program against that program's resource.h, which
// numbers the button pictures (IDI_PIN_NORMAL ... IDI_CLOSE_INACTIVE); the program's
// registry key word comes with it (see frame.cmake).
#pragma once

#include "mini/shell/WindowPosStore.h"
#include "platform/afx/afxwin.h"

class CMiniDlg : public CDialog {
  DECLARE_DYNAMIC(CMiniDlg)
 public:
  // The inactive look is not a state: it is chosen at drawing time from the
  // foreground window and overrides the state.
  enum CaptionButtonState { Normal = 0, Hot = 1, Pressed = 2 };

  CMiniDlg(UINT templateId, CWnd* parent);
  ~CMiniDlg() override;

  // Places the window at its stored position, or centres it over the desktop when
  // both stored coordinates are zero. Derived dialogs call it first.
  BOOL OnInitDialog() override;

 protected:
  afx_msg void OnNcPaint();
  afx_msg LRESULT OnNcHitTest(CPoint point);
  afx_msg BOOL OnNcActivate(BOOL active);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnMove(int x, int y);
  DECLARE_MESSAGE_MAP()

  // Redraw one button for its current state.
  void DrawPinButton();
  void DrawCloseButton();
  // Whether a point in client coordinates lies in the button.
  BOOL PtInPinButton(CPoint point);
  BOOL PtInCloseButton(CPoint point);

  int m_nPinState = Normal;
  CWindowPosStore m_posStore;
  // Offsets of the buttons' top-left corners: from the window's right edge to the
  // button's left edge, and from the window's top edge.
  int m_nPinRight = 30;
  int m_nPinTop = 4;
  int m_nCloseState = Normal;
  int m_nCloseRight = 17;
  int m_nCloseTop = 4;
  int m_nButtonSize = 13;  // width and height of both buttons and their pictures

 private:
  void DrawCaptionButton(int right, int top, int state, UINT normal, UINT hot, UINT pressed, UINT inactive);
  BOOL PtInButton(int right, int top, CPoint point);
  void ToggleStayOnTop();
  // Writes a position that could not be stored yet; the timer stops once it is.
  static void CALLBACK RetrySave(HWND hWnd, UINT msg, UINT_PTR id, DWORD time);
  static constexpr UINT_PTR kSaveRetryTimer = 0x4D50;
  static constexpr UINT kSaveRetryMs = 250;
  bool m_bPlacing = false;
};
