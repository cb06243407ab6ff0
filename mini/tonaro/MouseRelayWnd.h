// The tuner display's reading and the window behaviour it shares with the panel:
// the last reading handed over by the analysis worker, the lamp and text choices
// derived from it, and the relay of mouse input to the parent dialog.
//
// Two threads meet here. The worker stores readings (SetReading, Reset) and posts
// WM_DISPLAY_REFRESH; the window thread runs the refresh, which derives the texts
// and lamp pictures and rewrites what changed. Every read and write of the reading
// happens under m_lock, which is never held across a post or a request to a window.
#pragma once

#include <array>
#include <atomic>
#include <mutex>

#include "platform/afx/afxwin.h"

constexpr UINT WM_DISPLAY_REFRESH = WM_USER + 1;

// The nine lamps from left to right; also the order of the lamp controls.
enum TunerLamp { kFlat4, kFlat3, kFlat2, kFlat1, kCenter, kSharp1, kSharp2, kSharp3, kSharp4, kLampCount };

// Bitmap resource numbers of each lamp: normal view off and on, maximised view off
// and on.
struct LampPictures {
  UINT off;
  UINT on;
  UINT maxOff;
  UINT maxOn;
};
inline constexpr std::array<LampPictures, kLampCount> kLampPictures = {{
    {150, 151, 134, 135},  // Flat4
    {148, 149, 134, 135},  // Flat3
    {152, 153, 134, 135},  // Flat2
    {154, 155, 134, 135},  // Flat1
    {164, 165, 136, 133},  // Center
    {162, 163, 134, 135},  // Sharp1
    {160, 161, 134, 135},  // Sharp2
    {156, 157, 134, 135},  // Sharp3
    {158, 159, 134, 135},  // Sharp4
}};

// The lamp a deviation lights, or kLampCount for none (in tune without a note).
TunerLamp LampForDeviation(float deviation, bool noteShown);

class CMouseRelayWnd : public CWnd {
  DECLARE_DYNAMIC(CMouseRelayWnd)
 public:
  CMouseRelayWnd() = default;

  // Stores a reading and asks the window thread to show it. 0 when a text is
  // absent (nothing stored); 1 without a window; otherwise the post's result.
  int SetReading(LPCWSTR frequencyText, LPCWSTR noteText, float deviation);
  // Returns the display to its idle look: no lamp lit, note "-", no texts.
  virtual void Reset() = 0;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;

  // Derives m_strDeviation and m_nLampPicture from the stored reading. The caller
  // holds m_lock.
  void UpdateIndicators();
  // The picture of every lamp of the current set with all lamps off.
  std::array<UINT, kLampCount> OffPictures() const;

  float m_fDeviation = 0;
  CString m_strNote;
  CString m_strDeviation;
  CString m_strFrequency;
  bool m_bNoteChanged = false;
  bool m_bDeviationChanged = false;
  bool m_bFrequencyChanged = false;
  // Written by the dialog on the window thread, read by the worker in Reset.
  std::atomic<bool> m_bMaximized{false};

  // The picture each lamp shows after the last UpdateIndicators.
  std::array<UINT, kLampCount> m_nLampPicture{};

 protected:
  std::mutex m_lock;

  // Hands mouse input over the panel to the parent in its client coordinates, so
  // the dialog can be dragged and double-clicked over the panel too.
  void OnRelayMouse(UINT message, UINT keys, CPoint point);
  afx_msg void OnMouseMove(UINT keys, CPoint point) { OnRelayMouse(WM_MOUSEMOVE, keys, point); }
  afx_msg void OnLButtonDown(UINT keys, CPoint point) { OnRelayMouse(WM_LBUTTONDOWN, keys, point); }
  afx_msg void OnLButtonUp(UINT keys, CPoint point) { OnRelayMouse(WM_LBUTTONUP, keys, point); }
  afx_msg void OnLButtonDblClk(UINT keys, CPoint point) { OnRelayMouse(WM_LBUTTONDBLCLK, keys, point); }
  afx_msg void OnRButtonDblClk(UINT keys, CPoint point) { OnRelayMouse(WM_RBUTTONDBLCLK, keys, point); }
  DECLARE_MESSAGE_MAP()
};
