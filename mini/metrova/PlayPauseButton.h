// The play/pause button of the beat dialog: it draws nothing but a small play
// triangle, dark green while stopped and bright green while playing, over the
// dialog's own picture of the button (it paints no face, frame, text or focus
// mark, and erases nothing). A press shifts the triangle one pixel left and down.
#pragma once

#include "platform/afx/afxwin.h"

class CPlayPauseButton : public CButton {
  DECLARE_DYNAMIC(CPlayPauseButton)
 public:
  static constexpr UINT kIconOff = 129;  // IDI_PLAY_OFF
  static constexpr UINT kIconOn = 130;   // IDI_PLAY_ON
  static constexpr int kIconSize = 12;
  // Where the picture sits in the button, released and pressed.
  static constexpr POINT kReleasedAt{30, 4};
  static constexpr POINT kPressedAt{29, 5};

  CPlayPauseButton();
  ~CPlayPauseButton() override;

  // Stores the state and repaints the button at once, before returning.
  void SetPlaying(bool playing);
  bool IsPlaying() const { return m_bPlaying; }

  void DrawItem(LPDRAWITEMSTRUCT dis) override;

  bool m_bPlaying = false;
  HICON m_hIconOff = nullptr;
  HICON m_hIconOn = nullptr;

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()
};
