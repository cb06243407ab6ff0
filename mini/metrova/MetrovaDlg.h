// The beat program's only window: a caption-less dialog with a tempo box and its
// spin, a time-signature list, a volume slider and the play/pause button. It owns
// the Metronome component, which renders the click track, and the streaming
// player, which plays it. Every committed change of a control is written to the
// component at once and is heard within half a second.
#pragma once

#include <mutex>

#include "mini/component/sonarix.h"
#include "mini/metrova/PlayPauseButton.h"
#include "mini/metrova/StreamPlayer.h"
#include "mini/shell/MiniDlg.h"
#include "platform/user/controls.h"

// Whether playback has been started with the button; the dialog's thread only.
extern bool s_bPlaying;

class CMetrovaDlg : public CMiniDlg, public CBeatPlayerOwner {
  DECLARE_DYNAMIC(CMetrovaDlg)
 public:
  static constexpr UINT IDD = 102;
  static constexpr UINT kAppIcon = 128;
  static constexpr UINT kBackground = 136;
  static constexpr int kBackgroundWidth = 269;
  static constexpr int kBackgroundHeight = 81;
  // Control numbers; a control's tooltip is the string with its number.
  static constexpr int kPlayButton = 1;
  static constexpr int kMeasureList = 1000;
  static constexpr int kTempoBox = 1001;
  static constexpr int kTempoSpin = 1002;
  static constexpr int kVolumeSlider = 1059;
  static constexpr UINT kMinTempo = 30;
  static constexpr UINT kMaxTempo = 320;
  // Shown when the component is missing, so the box never shows a made-up number.
  static constexpr UINT kTempoWithoutComponent = 120;
  static constexpr int kInitialVolume = 20000;

  explicit CMetrovaDlg(CWnd* parent = nullptr);
  ~CMetrovaDlg() override;

  BOOL DestroyWindow() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;

  // CBeatPlayerOwner, on the player's thread (and on this one inside Rewind).
  void RenderBeat(SHORT* samples, ULONG count) override;
  bool TakeBackBeat(ULONG count) override;

  CMetronome m_metronome;
  HICON m_hIcon = nullptr;
  CPlayPauseButton m_btnPlay;
  CBeatPlayer* m_pPlayer = nullptr;
  CComboBox m_cboMeasure;
  CEdit m_edtTempo;
  CSpinButtonCtrl m_spnTempo;
  UINT m_nTempo = 0;
  int m_nMeasureIndex = 0;
  CBitmap m_bmpBackground;
  CSliderCtrl m_sldVolume;

  // What the user was told at start-up about a silent program; empty when all is
  // well. Shown once, in a message box, after the window has appeared.
  CString m_strSilentReason;

 protected:
  // Creates the component into m_metronome. Tests put a stand-in there instead.
  virtual void CreateComponent();

  void DoDataExchange(CDataExchange* dx) override;

  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnPlayPause();
  afx_msg BOOL OnToolTipText(UINT id, NMHDR* nmhdr, LRESULT* result);
  afx_msg void OnMeasureChange();
  afx_msg void OnTempoKillFocus();
  afx_msg void OnTempoSpin(NMHDR* nmhdr, LRESULT* result);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg LRESULT OnShowSilentReason(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  // Reads the component's tempo and shows the controls' starting values.
  void LoadSettings();
  // UpdateData(TRUE), remembering that it runs: a failed exchange shows a message
  // box, which takes the focus from the tempo box.
  BOOL TakeControls();
  // Clamps m_nTempo to the tempo bounds, writes it to the component and shows it.
  void CommitTempo();
  // After a setting is written: what the player rendered ahead with the old one is
  // rendered again, so the change is heard within the device's own latency.
  void HearChangeNow();
  // Whether the first data exchange has attached the controls.
  bool ControlsAttached() const { return m_edtTempo.m_hWnd != nullptr; }

  // Keeps RenderBeat off the component while it is created or released.
  std::mutex m_componentLock;
  bool m_bTakingControls = false;
};
