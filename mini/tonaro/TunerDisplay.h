// The tuner's display panel: nine lamp pictures, three transparent labels above
// them and two marks beside them in the private font "Tonalis". It paints nothing
// of its own background, so the dialog's picture shows through, and it scales its
// layout and fonts with its size.
#pragma once

#include <array>

#include "mini/tonaro/MouseRelayWnd.h"
#include "mini/tonaro/TunerLayout.h"
#include "mini/tonaro/resource.h"
#include "platform/afx/afxwin.h"

// A static text that leaves its background to whatever is painted beneath it.
class CClearStatic : public CStatic {
  DECLARE_DYNAMIC(CClearStatic)
 protected:
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  DECLARE_MESSAGE_MAP()
};

constexpr UINT kTunerDisplayId = IDC_DISPLAY;
constexpr UINT kFirstLampId = IDC_FLAT4;  // the others follow in lamp order
constexpr UINT kDeviationLabelId = IDC_DEVIATION;
constexpr UINT kNoteLabelId = IDC_NOTE;
constexpr UINT kFrequencyLabelId = IDC_FREQUENCY;
static_assert(IDC_SHARP4 == IDC_FLAT4 + 8, "the nine lamps are numbered in lamp order");
// The private font, relative to the current directory as the program is started.
inline constexpr const WCHAR* kTonalisFontPath = u".\\system\\tonalis.ttf";

class CTunerDisplay : public CMouseRelayWnd {
  DECLARE_DYNAMIC(CTunerDisplay)
 public:
  CTunerDisplay() = default;
  ~CTunerDisplay() override;

  BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              void* context = nullptr) override;
  BOOL DestroyWindow() override;
  void Reset() override;

  // Fonts and layout of the current size (tests read them).
  CFont m_fontMarks;
  CFont m_fontDeviation;
  CFont m_fontFrequency;
  CFont m_fontNote;
  std::array<CStatic, kLampCount> m_lamps;  // in TunerLamp order
  CClearStatic* m_pDeviation = nullptr;
  CClearStatic* m_pFrequency = nullptr;
  CClearStatic* m_pNote = nullptr;
  TunerLayout m_layout;

  // The loaded picture of a resource number, or null.
  HBITMAP Picture(UINT id) const;

 protected:
  afx_msg void OnPaint();
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  afx_msg LRESULT OnDisplayRefresh(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  bool LampsExist() const { return m_lamps[0].m_hWnd != nullptr; }
  void ShowPictures(const std::array<UINT, kLampCount>& pictures);
  static void SetLabel(CClearStatic* label, const CString& text, bool repaint);

  static constexpr std::array<UINT, 22> kPictureIds = {133, 136, 135, 134, 151, 150, 149, 148, 153, 152, 155,
                                                        154, 165, 164, 159, 158, 157, 156, 161, 160, 163, 162};
  std::array<CBitmap, 22> m_pictures;
};
