// A small dialog with the standard controls for the end-to-end test: it reports on
// standard output where its controls are and what the user did with them.
#include <cstdio>
#include <cstdlib>

#include "platform/afx/afxwin.h"
#include "platform/backend/video.h"

namespace {

// Prints the format with up to five long arguments, then a newline, and flushes so the test sees
// each line at once; arguments the format does not use are ignored.
void Say(const char* fmt, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
  std::printf(fmt, a, b, c, d, e);
  std::printf("\n");
  std::fflush(stdout);
}

class CProbeDlg : public CDialog {
 public:
  CProbeDlg() : CDialog(101) {}
  CComboBox m_cbo;
  CEdit m_edt;
  CSpinButtonCtrl m_spn;
  CSliderCtrl m_sld;
  int m_seconds = 60;

  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 1000, m_cbo);
    DDX_Control(dx, 1001, m_edt);
    DDX_Control(dx, 1002, m_spn);
    DDX_Control(dx, 1059, m_sld);
  }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // Index 0 is "7/8" and is selected first, so a later "measure 2" line means "5/8".
    for (const char16_t* s : {u"7/8", u"2/4", u"5/8", u"3/4", u"6/8", u"4/4"}) m_cbo.AddString(s);
    m_cbo.SetCurSel(0);
    m_spn.SetRange32(30, 320);
    m_edt.LimitText(3);
    m_edt.SetWindowText(u"120");
    m_sld.SetRange(0, 32767);
    m_sld.SetPos(20000);
    m_sld.SetLineSize(100);
    m_sld.SetPageSize(1000);
    // One "rect id left top right bottom" line per control, in this fixed order, in screen
    // coordinates.
    for (int id : {1003, 1001, 1002, 1000, 1059, 1}) {
      RECT r;
      ::GetWindowRect(::GetDlgItem(m_hWnd, id), &r);
      Say("rect %ld %ld %ld %ld %ld", id, r.left, r.top, r.right, r.bottom);
    }
    RECT t;
    // The thumb rectangle comes back in slider client coordinates; ClientToScreen makes it
    // comparable with the screen rectangles above.
    m_sld.SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&t));
    m_sld.ClientToScreen(&t);
    Say("thumb %ld %ld %ld %ld", t.left, t.top, t.right, t.bottom);
    // Ends the dialog after m_seconds through OnTimer and EndDialog(IDCANCEL); an argument of 5
    // gives 5000 ms.
    SetTimer(1, static_cast<UINT>(m_seconds) * 1000);
    Say("ready");
    return TRUE;
  }
  void OnCancel() override { CDialog::OnCancel(); }
  afx_msg void OnTimer(UINT_PTR) { EndDialog(IDCANCEL); }
  afx_msg void OnTempoChange() {
    CString s;
    m_edt.GetWindowText(s);
    std::printf("tempo %s\n", s.ToUtf8().c_str());
    std::fflush(stdout);
  }
  afx_msg void OnMeasure() { Say("measure %ld", m_cbo.GetCurSel()); }
  // The list opens after CBN_DROPDOWN: report it once it is there.
  afx_msg void OnList() { PostMessage(WM_APP); }
  // RECT r{} starts zeroed, so the line reads "list 0 0 0 0" when no list window is found.
  afx_msg LRESULT OnListShown(WPARAM, LPARAM) {
    RECT r{};
    if (HWND list = miniwin::user::ComboListWindow(m_cbo.m_hWnd)) ::GetWindowRect(list, &r);
    Say("list %ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
    return 0;
  }
  // Reports the slider position with the scroll code that caused it.
  afx_msg void OnHScroll(UINT code, UINT, CScrollBar*) { Say("volume %ld %ld", m_sld.GetPos(), code); }
  afx_msg void OnPlay() { Say("play"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeDlg, CDialog)
ON_WM_TIMER()
ON_EN_CHANGE(1001, OnTempoChange)
ON_CBN_SELCHANGE(1000, OnMeasure)
ON_CONTROL(CBN_DROPDOWN, 1000, OnList)
ON_MESSAGE(WM_APP, OnListShown)
ON_WM_HSCROLL()
ON_BN_CLICKED(1, OnPlay)
END_MESSAGE_MAP()

}  // namespace

int main(int argc, char** argv) {
  if (!miniwin::backend::Video()) return 1;
  CProbeDlg dlg;
  if (argc > 1) dlg.m_seconds = std::atoi(argv[1]);
  dlg.DoModal();
  // Printed after DoModal returns, whether the timer or a cancel closed the dialog.
  Say("closed");
  return 0;
}
