// The tuner's application object with a frame-only main dialog, for the tests under
// X: the dialog shows the tuner's background with the frame's live buttons and
// reports on standard output what happens to it, one event a line. Lines on
// standard input ask it to put another window in front ("other") or to come to the
// front again ("front").
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "mini/shell/MiniDlg.h"
#include "mini/shell/TonaroApp.h"
#include "mini/shell/tests/resource.h"

namespace {

constexpr UINT WM_PROBE_COMMAND = WM_APP + 1;

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class CProbeDlg : public CMiniDlg {
 public:
  CProbeDlg() : CMiniDlg(IDD_FRAME, nullptr) { m_bmpBackground.LoadBitmap(IDB_BACKGROUND); }

  BOOL OnInitDialog() override {
    CMiniDlg::OnInitDialog();
    SetWindowText(u"Frame probe");
    CRect r;
    GetWindowRect(&r);
    Say("ready " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.Width()));
    HWND self = m_hWnd;
    std::thread([self] {
      std::string line;
      while (std::getline(std::cin, line))
        ::PostMessage(self, WM_PROBE_COMMAND, line == "other" ? 1 : line == "front" ? 2 : 0, 0);
    }).detach();
    return TRUE;
  }
  void OnCancel() override {
    Say("closed");
    ShowWindow(SW_HIDE);
    CMiniDlg::OnCancel();
  }

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* dc) {
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap* old = memory.SelectObject(&m_bmpBackground);
    dc->BitBlt(0, 0, 299, 154, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
    return TRUE;
  }
  afx_msg void OnMove(int x, int y) {
    CMiniDlg::OnMove(x, y);
    CRect r;
    GetWindowRect(&r);
    Say("move " + std::to_string(r.left) + " " + std::to_string(r.top));
  }
  LRESULT OnProbeCommand(WPARAM command, LPARAM) {
    if (command == 1) {
      if (!m_other.m_hWnd)
        m_other.CreateEx(0, nullptr, u"Other window", WS_POPUP | WS_VISIBLE, 20, 20, 120, 80, nullptr, nullptr);
      m_other.SetForegroundWindow();
      Say(::GetForegroundWindow() == m_other.m_hWnd ? "other in front" : "other not in front");
    } else if (command == 2) {
      SetForegroundWindow();
      Say(::GetForegroundWindow() == m_hWnd ? "in front" : "not in front");
    }
    return 0;
  }
  DECLARE_MESSAGE_MAP()

 private:
  CBitmap m_bmpBackground;
  CWnd m_other;
};
BEGIN_MESSAGE_MAP(CProbeDlg, CMiniDlg)
ON_WM_ERASEBKGND()
ON_WM_MOVE()
ON_MESSAGE(WM_PROBE_COMMAND, OnProbeCommand)
END_MESSAGE_MAP()

}  // namespace

CDialog* CTonaroApp::CreateMainDialog() {
  WNDCLASS wc;
  wc.lpfnWndProc = ::DefWindowProc;
  wc.lpszClassName = u"FrameTestChild";
  RegisterClass(&wc);
  return new CProbeDlg;
}

CTonaroApp theApp;
