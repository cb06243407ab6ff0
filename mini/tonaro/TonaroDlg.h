// The tuner's only window: two lists (reference pitch of A, instrument key), the
// display panel, and everything behind them: the component's two objects, the
// capture object in s_pCapture and the analysis worker. It starts them in a fixed
// order when it initialises and stops them in the reverse order when its window is
// destroyed.
#pragma once

#include "mini/component/sonarix.h"
#include "mini/shell/MiniDlg.h"
#include "mini/tonaro/AnalysisWorker.h"
#include "mini/tonaro/TunerDisplay.h"
#include "mini/tonaro/resource.h"
#include "platform/afx/afxwin.h"

// Typed names for the resource numbers the dialog uses (tonaro.rc, resource.h).
constexpr UINT IDD_TONARO_DIALOG = IDD_TONARO;
constexpr UINT kReferenceListId = IDC_REFERENCE;
constexpr UINT kKeyListId = IDC_KEY;
constexpr UINT kTonaroIconId = IDI_APP;
constexpr UINT kTonaroBackgroundId = IDB_BACKGROUND;
constexpr int kLowestReference = 430;
inline constexpr const WCHAR* kTonaroTitle = u"Tonaro by Halvern, Inc.";

class CTonaroDlg : public CMiniDlg {
  DECLARE_DYNAMIC(CTonaroDlg)
 public:
  explicit CTonaroDlg(CWnd* parent = nullptr);
  ~CTonaroDlg() override;

  BOOL DestroyWindow() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;

  // Reads the reference, the key and the block size from the component.
  void LoadSettings();
  // One analysis cycle of the worker.
  void RunAnalysisCycle();
  // The worker thread's routine; its parameter is the dialog.
  static UINT AnalysisThreadProc(LPVOID param);

  CDominantFrequency m_dominantFrequency;
  CMapFrequencyTo m_mapFrequencyTo;
  CWinThread* m_pWorker = nullptr;
  HICON m_hIcon = nullptr;
  CTunerDisplay* m_pDisplay = nullptr;
  CComboBox m_cboReference;
  CComboBox m_cboKey;
  int m_nReferenceIndex = 0;
  int m_nKeyIndex = 0;
  ULONG m_nBlockSize = 0;
  BYTE* m_pSamples = nullptr;
  CBitmap m_bmpBackground;
  CWorkerStop m_workerStop;

 protected:
  // Creates the component's two objects by ProgID; tests put stand-ins in place.
  virtual void CreateComponents();
  void PlaceDisplay(int cx, int cy);
  void Maximize();
  void Restore();

  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }
  afx_msg BOOL OnToolTipText(UINT id, NMHDR* header, LRESULT* result);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnKeyChange();
  afx_msg void OnReferenceChange();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnNcLButtonDblClk(UINT hitTest, CPoint point);
  afx_msg void OnLButtonDblClk(UINT keys, CPoint point);
  afx_msg void OnSysCommand(UINT id, LPARAM param);
  DECLARE_MESSAGE_MAP()
};
