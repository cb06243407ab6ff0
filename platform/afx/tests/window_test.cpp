/*
 * Exercises the CWnd layer: message maps that chain from derived to base class with typed handler
 * arguments, runtime class checks and handle lookup, exceptions escaping handlers shown in a
 * message box, modal dialogs with data exchange and overridable ending, F1 help sent to the
 * application, and centred text painting checked pixel by pixel. Handlers log to g_calls, which
 * SetUp clears, so each test sees only its own calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/afx/afxwin.h"
#include "platform/backend/headless/video_headless.h"
#include "platform/user/paintdc.h"

namespace {

std::vector<std::string> g_calls;

class CBaseWnd : public CWnd {
  DECLARE_DYNAMIC(CBaseWnd)
 public:
  // keys comes from wParam and the point from lParam's low and high words.
  afx_msg void OnLButtonDown(UINT keys, CPoint pt) {
    g_calls.push_back("base down " + std::to_string(keys) + " " + std::to_string(pt.x) + "," + std::to_string(pt.y));
  }
  afx_msg void OnMove(int x, int y) { g_calls.push_back("base move " + std::to_string(x) + "," + std::to_string(y)); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNAMIC(CBaseWnd, CWnd)
BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
ON_WM_LBUTTONDOWN()
ON_WM_MOVE()
END_MESSAGE_MAP()

class CDerivedWnd : public CBaseWnd {
  DECLARE_DYNAMIC(CDerivedWnd)
 public:
  // Overrides the base's OnMove and calls it explicitly, so a move logs "derived move" and then
  // the base line. OnLButtonDown is found through the base map, since this map has no entry for
  // it.
  afx_msg void OnMove(int x, int y) {
    g_calls.push_back("derived move");
    CBaseWnd::OnMove(x, y);
  }
  // Reports the caption for every point.
  afx_msg LRESULT OnNcHitTest(CPoint) { return HTCAPTION; }
  // One exception carries its own text and the one from OnClose carries an empty text, to check
  // the framework's fallback.
  afx_msg void OnTimer(UINT_PTR) { throw COleDispatchException(CString(u"Tempo out of range"), E_FAIL); }
  afx_msg void OnClose() { throw COleDispatchException(CString(), E_FAIL); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNAMIC(CDerivedWnd, CBaseWnd)
BEGIN_MESSAGE_MAP(CDerivedWnd, CBaseWnd)
ON_WM_MOVE()
ON_WM_NCHITTEST()
ON_WM_TIMER()
ON_WM_CLOSE()
END_MESSAGE_MAP()

class AfxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    miniwin::backend::UseHeadlessVideo();
    g_calls.clear();
    // Registers the class once per process; the static initialiser does not run again in later
    // SetUp calls.
    static bool registered = [] {
      WNDCLASS wc;
      wc.lpfnWndProc = ::DefWindowProc;
      wc.lpszClassName = u"AfxTestEdit";
      return RegisterClass(&wc) != 0;
    }();
    (void)registered;
  }
};

TEST_F(AfxTest, MapsChainToTheBaseAndRunTypedHandlers) {
  CDerivedWnd w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 10, 20, 100, 50, nullptr, nullptr));
  EXPECT_TRUE(w.IsKindOf(RUNTIME_CLASS(CBaseWnd)));
  EXPECT_TRUE(w.IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_FALSE(w.IsKindOf(RUNTIME_CLASS(CDialog)));
  EXPECT_EQ(CWnd::FromHandle(w.m_hWnd), &w);
  g_calls.clear();
  // MK_LBUTTON | MK_SHIFT is 1 | 4, which is 5, and MAKELPARAM(7, 9) gives the point 7,9.
  w.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(7, 9));
  w.MoveWindow(30, 40, 100, 50);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"base down 5 7,9", "derived move", "base move 30,40"}));
  EXPECT_EQ(w.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(35, 45)), HTCAPTION);
  // Unmapped messages reach the window's own procedure.
  w.SetWindowText(u"Metrova by Halvern, Inc.");
  CString text;
  w.GetWindowText(text);
  EXPECT_EQ(text, u"Metrova by Halvern, Inc.");
  HWND h = w.m_hWnd;
  // Destroying detaches the handle: m_hWnd becomes null and the permanent map no longer finds h.
  EXPECT_TRUE(w.DestroyWindow());
  EXPECT_EQ(w.m_hWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
}

// An exception escaping a handler is shown in a message box, with its own text or
// the framework's, and the window goes on working.
TEST_F(AfxTest, EscapedExceptionsAreShownAndTheHandlerAbandoned) {
  CDerivedWnd w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 10, 20, 100, 50, nullptr, nullptr));
  // Static so that the lambda, which captures nothing, can reach it and still convert to a timer
  // callback.
  static std::vector<std::u16string> shown;
  shown.clear();
  // Answers each message box as it appears: the timer fires inside its modal loop.
  auto closer = [](HWND, UINT, UINT_PTR, DWORD) {
    HWND box = ::GetForegroundWindow();
    std::u16string text = miniwin::user::MessageBoxText(box);
    if (text.empty()) return;
    shown.push_back(text);
    ::PostMessage(box, WM_KEYDOWN, VK_RETURN, 0);
  };
  // The box opened for WM_TIMER's exception runs its own loop, where this 5 ms timer posts Return
  // to close it. WM_CLOSE's empty exception text falls back to "Internal application error.".
  UINT_PTR t = ::SetTimer(nullptr, 0, 5, closer);
  w.SendMessage(WM_TIMER, 1, 0);
  w.SendMessage(WM_CLOSE);
  ::KillTimer(nullptr, t);
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"Tempo out of range", u"Internal application error."}));
  EXPECT_TRUE(::IsWindow(w.m_hWnd));  // WM_CLOSE's handler was abandoned before any default closing
  w.SendMessage(WM_LBUTTONDOWN, 0, 0);
  EXPECT_EQ(g_calls.back(), "base down 0 0,0");
}

class CTempoDlg : public CDialog {
  DECLARE_DYNAMIC(CTempoDlg)
 public:
  // Uses template 104. OnTimer types the queued keys through the backend once the dialog's loop
  // runs, and kills timer 1 on its first firing.
  CTempoDlg() : CDialog(104) {}
  UINT m_nTempo = 120;
  CWnd m_edtTempo;
  std::vector<std::string> log;
  bool destroyedThroughOverride = false;
  RECT placed{};

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    log.push_back("init");
    CenterWindow();
    // Records the rectangle left by CenterWindow.
    GetWindowRect(&placed);
    SetTimer(1, 1);
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 1001, m_edtTempo);
    DDX_Text(dx, 1001, m_nTempo);
    log.push_back(dx->m_bSaveAndValidate ? "save" : "load");
  }
  // Logs and hides before the base ends the dialog.
  void OnCancel() override {
    log.push_back("cancel");
    ShowWindow(SW_HIDE);
    CDialog::OnCancel();
  }
  // Records that the dialog was ended through this virtual override.
  BOOL DestroyWindow() override {
    destroyedThroughOverride = true;
    return CDialog::DestroyWindow();
  }
  afx_msg void OnTimer(UINT_PTR) {
    KillTimer(1);
    for (unsigned key : keys) miniwin::backend::Headless()->Key(key);
  }
  std::vector<unsigned> keys;
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNAMIC(CTempoDlg, CDialog)
BEGIN_MESSAGE_MAP(CTempoDlg, CDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

TEST_F(AfxTest, DialogRunsModallyExchangesDataAndEndsThroughOverrides) {
  miniwin::backend::Headless()->SetScreen(RECT{0, 0, 1000, 800});
  CTempoDlg dlg;
  dlg.keys = {VK_ESCAPE};
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"load", "init", "cancel"}));
  EXPECT_TRUE(dlg.destroyedThroughOverride);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_EQ(dlg.m_edtTempo.m_hWnd, nullptr);  // went with the dialog
  // A 299 by 154 dialog centred on a 1000 by 800 screen: left is 701 / 2 = 350 and top is 646 / 2
  // = 323.
  EXPECT_EQ(dlg.placed, (RECT{(1000 - 299) / 2, (800 - 154) / 2, (1000 - 299) / 2 + 299, (800 - 154) / 2 + 154}));
}

// Enter runs OK: the tempo text is taken into the member, or, when it holds no
// number, the user is told and the dialog stays open (Escape then closes it).
TEST_F(AfxTest, EnterTakesTheControlsAndAcceptsOnlyANumber) {
  struct Case {
    const char16_t* text;
    INT_PTR result;
    UINT tempo;
    std::vector<std::u16string> messages;
  };
  // "12a" keeps its leading digits and closes with OK. The two rejected texts leave m_nTempo at 7,
  // show one message, and Escape then cancels.
  const std::vector<Case> cases{
      {u"  -5 beats", IDCANCEL, 7u, {u"Please enter a positive integer."}},  // never wrapped to 4294967291
      {u"12a", IDOK, 12u, {}},
      {u"beats", IDCANCEL, 7u, {u"Please enter a positive integer."}},
  };
  for (const Case& c : cases) {
    CTempoDlg dlg;
    dlg.keys = {VK_RETURN};
    dlg.m_nTempo = 7;
    // Static so the timer lambda, which captures nothing, can reach the current case.
    static CTempoDlg* current;
    static const char16_t* text;
    static std::vector<std::u16string> messages;
    current = &dlg;
    text = c.text;
    messages.clear();
    // Types the text once the box exists; answers a message box and then cancels.
    UINT_PTR t = ::SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR, DWORD) {
      // Sets the text only once, after DDX_Control has bound the edit.
      if (text && current->m_edtTempo.m_hWnd) {
        ::SetWindowText(current->m_edtTempo.m_hWnd, text);
        text = nullptr;
      }
      HWND box = ::GetForegroundWindow();
      std::u16string shown = miniwin::user::MessageBoxText(box);
      if (!shown.empty()) {
        messages.push_back(shown);
        ::PostMessage(box, WM_KEYDOWN, VK_RETURN, 0);
        ::PostMessage(current->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
      }
    });
    EXPECT_EQ(dlg.DoModal(), c.result) << "text " << std::string(c.text, c.text + 5);
    ::KillTimer(nullptr, t);
    EXPECT_EQ(dlg.m_nTempo, c.tempo);
    EXPECT_EQ(messages, c.messages);
  }
}

class CHelpApp : public CWinApp {};

TEST_F(AfxTest, F1AsksTheApplicationForTheDialogsHelpContext) {
  CHelpApp app;
  app.m_strHelpFilePath = u"/opt/mini/minihelp.chm";
  static std::vector<DWORD> contexts;
  contexts.clear();
  AfxSetHelpViewer([](const CString& file, DWORD context) {
    EXPECT_EQ(file, u"/opt/mini/minihelp.chm");
    contexts.push_back(context);
  });
  CTempoDlg dlg;
  ASSERT_TRUE(dlg.Create(104));
  app.m_pMainWnd = &dlg;
  ::SetFocus(::GetDlgItem(dlg.m_hWnd, 1000));
  miniwin::backend::Headless()->Key(VK_F1);
  miniwin::backend::Headless()->Key(VK_F1, miniwin::backend::kModCtrl);
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
  // Only plain F1 asks for help, with the template ID 104 offset by 0x20000; Ctrl+F1 adds no
  // context.
  EXPECT_EQ(contexts, (std::vector<DWORD>{0x20000u + 104u}));
  app.m_pMainWnd = nullptr;
  dlg.DestroyWindow();
  AfxSetHelpViewer(nullptr);
}

class CPictureWnd : public CWnd {
 public:
  // The erase fills the client area with one colour, which WindowPixel later reads as 0x339966.
  // Painting draws a bold white "A" centred on a transparent background, so only the glyph's
  // pixels differ from the fill.
  afx_msg BOOL OnEraseBkgnd(CDC* dc) {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, RGB(0x33, 0x99, 0x66));
    return TRUE;
  }
  afx_msg void OnPaint() {
    CPaintDC dc(this);
    CRect r;
    GetClientRect(&r);
    CFont font;
    font.CreateFont(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0x20, nullptr);
    CFont* old = dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(255, 255, 255));
    dc.DrawText(u"A", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc.SelectObject(old);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CPictureWnd, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

// Centred text lands where its metrics say: the ink's box is centred in the window.
TEST_F(AfxTest, CentredTextLandsWhereItsMetricsSay) {
  CPictureWnd w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 80, 40, nullptr, nullptr));
  w.UpdateWindow();
  // Bounds of the pixels that differ from the fill. The minimums start at the size and the
  // maximums at -1, so maxX stays -1 if nothing was drawn.
  int minX = 80, maxX = -1, minY = 40, maxY = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x)
      if (miniwin::user::WindowPixel(w.m_hWnd, x, y) != 0x339966u) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  ASSERT_GE(maxX, 0) << "no text drawn";
  // Horizontally the advance box is centred, so the ink is within a pixel or two.
  EXPECT_NEAR((minX + maxX + 1) / 2.0, 40.0, 2.0);
  // Vertically the line box (ascent + descent) is centred: the ink of a capital sits
  // above the middle by about half the descent.
  CClientDC dc(&w);
  CFont font;
  // The same font as OnPaint, so the metrics match the drawn glyph.
  font.CreateFont(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0x20, nullptr);
  dc.SelectObject(&font);
  TEXTMETRICW tm{};
  dc.GetTextMetrics(&tm);
  // Where the centred line box starts: for a tmHeight of 15 it is 25 / 2 = 12, and the ink must
  // lie between it and top plus the ascent.
  int top = (40 - tm.tmHeight) / 2;
  EXPECT_GE(minY, top);
  EXPECT_LE(maxY, top + tm.tmAscent);
  w.DestroyWindow();
}

}  // namespace
