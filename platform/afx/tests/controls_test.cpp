// The framework's control wrappers in a beat dialog built from its template:
// data exchange with the tempo box and the list, the handlers the controls'
// notifications reach, owner drawing through CButton, Return taken by
// PreTranslateMessage, and tooltips from the string table.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/afx/afxwin.h"
#include "platform/backend/headless/video_headless.h"

namespace {

using miniwin::backend::Headless;

// A CButton that records the itemAction and itemState of each owner-draw call, in order, so tests
// can check which draws the button got; it paints nothing itself.
class CLoggingButton : public CButton {
  DECLARE_DYNAMIC(CLoggingButton)
 public:
  std::vector<std::pair<UINT, UINT>> draws;  // action, state
  void DrawItem(LPDRAWITEMSTRUCT di) override { draws.emplace_back(di->itemAction, di->itemState); }
};
IMPLEMENT_DYNAMIC(CLoggingButton, CButton)

class CBeatDlg : public CDialog {
  DECLARE_DYNAMIC(CBeatDlg)
 public:
  // Builds from dialog template 102, whose children with IDs 1, 1000, 1001, 1002 and 1059 are
  // bound to the members below in DoDataExchange.
  CBeatDlg() : CDialog(102) {}

  CLoggingButton m_btnPlay;
  CComboBox m_cboMeasure;
  CEdit m_edtTempo;
  CSpinButtonCtrl m_spnTempo;
  // m_nTempo is the DDX_Text value of the tempo edit (1001) and m_nMeasureIndex is the DDX_CBIndex
  // value of the measure list (1000).
  UINT m_nTempo = 0;
  int m_nMeasureIndex = 0;
  CSliderCtrl m_sldVolume;

  std::vector<UINT> written;            // tempos committed
  std::vector<std::u16string> spinSaw;  // the tempo text each step notification saw
  std::vector<int> measures;            // measure indexes taken on a list change
  // Slider positions read in OnHScroll, one for each scroll notification.
  std::vector<int> volumes;
  // Counts BN_CLICKED from control 1, the play button.
  int plays = 0;

  // The DDX_Control calls bind each child window to its member. DDX_Text and DDX_CBIndex then move
  // the values in the direction UpdateData asks: FALSE loads the controls and TRUE saves and
  // validates.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 1, m_btnPlay);
    DDX_Control(dx, 1000, m_cboMeasure);
    DDX_Control(dx, 1001, m_edtTempo);
    DDX_Control(dx, 1002, m_spnTempo);
    DDX_Text(dx, 1001, m_nTempo);
    DDX_CBIndex(dx, 1000, m_nMeasureIndex);
    DDX_Control(dx, 1059, m_sldVolume);
  }
  // The base OnInitDialog runs the first exchange, so the controls are already bound before
  // AddString and the range calls use them.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // Six entries, indexes 0 to 5: index 1 is "3/4" and index 5 is "7/8", as the list test
    // expects.
    for (const char16_t* s : {u"2/4", u"3/4", u"4/4", u"5/8", u"6/8", u"7/8"}) m_cboMeasure.AddString(s);
    // Set after the base's first exchange, so the UpdateData(FALSE) below is needed to show 120 in
    // the edit.
    m_nTempo = 120;
    m_spnTempo.SetRange32(30, 320);
    // Limits typing to three characters; a fourth key is refused, but SetWindowText can still put
    // in longer text.
    m_edtTempo.LimitText(3);
    UpdateData(FALSE);
    // Makes the dialog ask for tooltip text through TTN_NEEDTEXT, which OnToolTipText answers.
    EnableToolTips(TRUE);
    // Starts at 20000 with a line size of 100, so one arrow key moves the slider to 20100.
    m_sldVolume.SetRange(0, 32767);
    m_sldVolume.SetPos(20000);
    m_sldVolume.SetLineSize(100);
    m_sldVolume.SetPageSize(1000);
    return TRUE;
  }
  // Clamps to 30..320 before recording: 5 becomes 30, 999 becomes 320 and 45 stays. The closing
  // UpdateData(FALSE) writes the clamped value back so the box shows it.
  void Commit() {
    m_nTempo = m_nTempo < 30 ? 30 : m_nTempo > 320 ? 320 : m_nTempo;
    written.push_back(m_nTempo);
    UpdateData(FALSE);
  }
  // Return with the focus in the tempo box is taken here, ahead of the dialog's own key handling.
  // It reads and commits the text instead of running default command 1, the play button. Every
  // other key or focus falls through to CDialog.
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && ::GetFocus() == m_edtTempo.m_hWnd) {
      UpdateData(TRUE);
      Commit();
      return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
  }
  afx_msg void OnPlayPause() { ++plays; }
  // Runs on EN_KILLFOCUS. Nothing happens if the edit is not bound. A failed exchange (text that
  // is not a positive integer) leaves m_nTempo as it was and commits nothing.
  afx_msg void OnTempoKillFocus() {
    if (!m_edtTempo.m_hWnd || !UpdateData(TRUE)) return;
    Commit();
  }
  // UDN_DELTAPOS arrives before the buddy edit's text changes, so the recorded text is the value
  // before the step; a result of 0 lets the step go ahead.
  afx_msg void OnTempoSpin(NMHDR*, LRESULT* result) {
    CString text;
    m_edtTempo.GetWindowText(text);
    spinSaw.push_back(text.str());
    *result = 0;
  }
  // The selection has already moved on CBN_SELCHANGE, so the saving exchange reads the new index.
  afx_msg void OnMeasureChange() {
    if (UpdateData(TRUE)) measures.push_back(m_nMeasureIndex);
  }
  // Treats the sender as the slider. One arrow key sends a step and then an end of tracking, so it
  // records two positions.
  afx_msg void OnHScroll(UINT, UINT, CScrollBar* bar) {
    volumes.push_back(static_cast<CSliderCtrl*>(bar)->GetPos());
  }
  // Answers only tools registered by window handle. idFrom is then the control's HWND, and its
  // control ID is used as a string-table resource ID through MAKEINTRESOURCE with the resource
  // handle. A control with ID 0 gets no text.
  afx_msg BOOL OnToolTipText(UINT, NMHDR* hdr, LRESULT*) {
    auto* info = reinterpret_cast<TOOLTIPTEXT*>(hdr);
    if (!(info->uFlags & TTF_IDISHWND)) return FALSE;
    UINT id = static_cast<UINT>(::GetDlgCtrlID(reinterpret_cast<HWND>(hdr->idFrom)));
    if (!id) return FALSE;
    info->lpszText = const_cast<LPWSTR>(MAKEINTRESOURCE(id));
    info->hinst = AfxGetResourceHandle();
    return TRUE;
  }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNAMIC(CBeatDlg, CDialog)
BEGIN_MESSAGE_MAP(CBeatDlg, CDialog)
ON_BN_CLICKED(1, OnPlayPause)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXT, 0, 0xFFFF, OnToolTipText)
ON_CBN_SELCHANGE(1000, OnMeasureChange)
ON_EN_KILLFOCUS(1001, OnTempoKillFocus)
ON_NOTIFY(UDN_DELTAPOS, 1002, OnTempoSpin)
ON_WM_HSCROLL()
END_MESSAGE_MAP()

// Answers every message box with Return, remembering what it said.
std::vector<std::u16string> g_boxes;
// Timer callback. The foreground window counts as a message box only when MessageBoxText finds
// text in it, and posting Return dismisses it from inside the box's modal loop. With empty text
// nothing is posted.
void CALLBACK AnswerBoxes(HWND, UINT, UINT_PTR, DWORD) {
  HWND box = ::GetForegroundWindow();
  std::u16string text = miniwin::user::MessageBoxText(box);
  if (text.empty()) return;
  g_boxes.push_back(text);
  ::PostMessage(box, WM_KEYDOWN, VK_RETURN, 0);
}

class AfxControlsTest : public ::testing::Test {
 protected:
  // Creates the dialog modeless and drains its startup messages before the 5 ms answering timer
  // starts, so the first focus and paint have settled before any test step.
  void SetUp() override {
    miniwin::backend::UseHeadlessVideo();
    Headless()->SetScreen(RECT{0, 0, 1000, 800});
    g_boxes.clear();
    ASSERT_TRUE(dlg.Create(102));
    Run();
    answerer = ::SetTimer(nullptr, 0, 5, AnswerBoxes);
  }
  void TearDown() override {
    // Closing with a rejected tempo text still in the focused box tells the user
    // once more, as the box loses the focus.
    dlg.DestroyWindow();
    ::KillTimer(nullptr, answerer);
  }
  // The framework's modal loop for a modeless dialog: each window on the way up
  // to the dialog looks at a message before it is dispatched.
  void Run() {
    MSG m;
    while (::PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      bool taken = false;
      // Walks from the target window up through its parents while the window is a child, and stops
      // after the dialog. A key sent to the edit is offered first to the edit's wrapper and then
      // to the dialog's PreTranslateMessage. Windows without a permanent wrapper are passed over.
      for (HWND h = m.hwnd; h && !taken; h = (::GetWindowLong(h, GWL_STYLE) & WS_CHILD) ? ::GetParent(h) : nullptr) {
        if (CWnd* w = CWnd::FromHandlePermanent(h)) taken = w->PreTranslateMessage(&m) != FALSE;
        if (h == dlg.m_hWnd) break;
      }
      if (!taken) ::DispatchMessage(&m);
    }
  }
  // Each injected input is followed by Run, so the handlers have run before the test looks.
  void Key(unsigned vk, unsigned mods = 0, char32_t text = 0) {
    Headless()->Key(vk, mods, text);
    Run();
  }
  // Takes client coordinates and converts them to screen coordinates for the backend.
  void Click(HWND h, int x, int y) {
    POINT p{x, y};
    ::ClientToScreen(h, &p);
    Headless()->Click(p);
    Run();
  }
  // Puts the pointer 3 pixels inside the window's top-left corner.
  void Hover(HWND h) {
    RECT r;
    ::GetWindowRect(h, &r);
    Headless()->MovePointer(POINT{r.left + 3, r.top + 3});
    Run();
  }
  template <class F>
  bool RunUntil(F done) {
    // Polls for up to two seconds, pumping messages on each round and sleeping 5 ms, because
    // tooltips appear only after a delay. It checks done once more after the deadline.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      Run();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  std::u16string TempoText() {
    CString s;
    dlg.m_edtTempo.GetWindowText(s);
    return s.str();
  }

  CBeatDlg dlg;
  UINT_PTR answerer = 0;
};

TEST_F(AfxControlsTest, StartsOnThePlayButtonWithTheMembersShown) {
  EXPECT_EQ(::GetFocus(), dlg.m_btnPlay.m_hWnd);
  EXPECT_EQ(TempoText(), u"120");
  EXPECT_EQ(dlg.m_cboMeasure.GetCurSel(), 0);
  EXPECT_EQ(dlg.m_sldVolume.GetPos(), 20000);
  EXPECT_EQ(dlg.m_edtTempo.GetLimitText(), 3u);
  int lower = 0, upper = 0;
  dlg.m_spnTempo.GetRange32(lower, upper);
  EXPECT_EQ(std::make_pair(lower, upper), std::make_pair(30, 320));
  // The owner-drawn button drew itself through the reflected WM_DRAWITEM.
  ASSERT_FALSE(dlg.m_btnPlay.draws.empty());
  // The first draw is the whole button, before any selection or focus change.
  EXPECT_EQ(dlg.m_btnPlay.draws.front().first, ODA_DRAWENTIRE);
  // An index outside the list's items leaves it without a selection.
  dlg.m_nMeasureIndex = 9;
  dlg.UpdateData(FALSE);
  EXPECT_EQ(dlg.m_cboMeasure.GetCurSel(), -1);
}

// A tempo text is taken when the box loses the focus.
TEST_F(AfxControlsTest, TempoTextsThroughDataExchange) {
  struct Case {
    const char16_t* text;
    std::vector<UINT> written;
    const char16_t* shown;
    bool message;
  };
  // Each text is set while the edit has the focus, then moving the focus to the list sends
  // EN_KILLFOCUS. "12a" keeps its leading digits, 12, which clamp to 30. " 45" gives 45, and
  // because it is the last accepted case in list order, the rejected cases after it expect
  // m_nTempo to stay 45.
  const std::vector<Case> cases{
      {u"5", {30}, u"30", false},      {u"999", {320}, u"320", false}, {u"0", {30}, u"30", false},
      {u"12a", {30}, u"30", false},    {u" 45", {45}, u"45", false},
      // Not positive integers: answered, never wrapped round to a huge tempo.
      {u"abc", {}, u"abc", true},      {u"-5", {}, u"-5", true},       {u"4294967301", {}, u"4294967301", true},
  };
  for (const Case& c : cases) {
    dlg.m_edtTempo.SetFocus();
    dlg.m_edtTempo.SetWindowText(c.text);
    dlg.written.clear();
    g_boxes.clear();
    dlg.m_cboMeasure.SetFocus();
    Run();
    std::string name(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(dlg.written, c.written) << name;
    EXPECT_EQ(TempoText(), c.shown) << name;
    if (c.message) {
      EXPECT_EQ(g_boxes, (std::vector<std::u16string>{u"Please enter a positive integer."})) << name;
      EXPECT_EQ(::GetFocus(), dlg.m_edtTempo.m_hWnd) << name;  // back in the box, text selected
      int a = -1, b = -1;
      dlg.m_edtTempo.GetSel(a, b);
      // The whole text is selected, from 0 to its length.
      EXPECT_EQ(std::make_pair(a, b), std::make_pair(0, static_cast<int>(name.size()))) << name;
      EXPECT_EQ(dlg.m_nTempo, 45u) << name;  // kept from the last accepted text
    } else {
      EXPECT_TRUE(g_boxes.empty()) << name;
    }
  }
}

// Leading whitespace and a plus sign are accepted and parsing stops at the first non-digit. A
// minus sign (even "-0"), a value above 4294967295 and input with no digits are all rejected. v
// starts at 12345 and is checked only on success.
TEST(AfxParseUnsigned, TakesOnlyWhatFitsAnUnsignedInteger) {
  struct Case {
    const char16_t* text;
    bool ok;
    UINT value;
  } cases[] = {
      {u"0", true, 0},          {u"+7", true, 7},          {u" \t42", true, 42},       {u"12a", true, 12},
      {u"4294967295", true, 4294967295u},                  {u"-5", false, 0},          {u"-0", false, 0},
      {u"4294967296", false, 0},                           {u"99999999999999999999", false, 0},
      {u"", false, 0},          {u"+", false, 0},          {u"- 5", false, 0},
  };
  for (const Case& c : cases) {
    UINT v = 12345;
    std::string name(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(AfxParseUnsigned(c.text, &v), c.ok) << name;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << name;
    }
  }
}

// The box starts at "120". End and Backspace leave "12", '7' gives "127", and the second '7' is
// refused by the limit. Return then commits 127 through PreTranslateMessage instead of playing.
TEST_F(AfxControlsTest, ReturnInTheTempoBoxCommitsElsewhereItPlays) {
  dlg.m_edtTempo.SetFocus();
  Key(VK_END);
  Key(VK_BACK);
  Key('7', 0, U'7');
  Key('7', 0, U'7');  // past the limit of three
  EXPECT_EQ(TempoText(), u"127");
  Key(VK_RETURN);
  EXPECT_EQ(dlg.written, (std::vector<UINT>{127}));
  EXPECT_EQ(dlg.plays, 0);
  dlg.m_cboMeasure.SetFocus();
  Run();
  dlg.written.clear();
  // From the list, Return is not taken by PreTranslateMessage, so the dialog runs its default
  // command.
  Key(VK_RETURN);  // the default command, 1: the play button's
  EXPECT_EQ(dlg.plays, 1);
  // The tab order goes list, slider, play button.
  Key(VK_TAB);
  EXPECT_EQ(::GetFocus(), dlg.m_sldVolume.m_hWnd);
  Key(VK_TAB);
  EXPECT_EQ(::GetFocus(), dlg.m_btnPlay.m_hWnd);
  // Space on the focused button clicks it, a second play that commits no tempo.
  Key(VK_SPACE);
  EXPECT_EQ(dlg.plays, 2);
  EXPECT_TRUE(dlg.written.empty());
}

// At 320, Up gives 30 and Down from 30 gives 320 again. A click near the bottom of the spin steps
// 320 down to 319. Each step's handler saw the text from before that step.
TEST_F(AfxControlsTest, SpinStepsAfterItsHandlerSawTheOldText) {
  dlg.m_edtTempo.SetWindowText(u"320");
  dlg.m_edtTempo.SetFocus();
  Key(VK_UP);
  EXPECT_EQ(TempoText(), u"30");
  Key(VK_DOWN);
  EXPECT_EQ(TempoText(), u"320");
  RECT r;
  dlg.m_spnTempo.GetClientRect(&r);
  Click(dlg.m_spnTempo.m_hWnd, r.right / 2, r.bottom - 3);
  EXPECT_EQ(TempoText(), u"319");
  EXPECT_EQ(dlg.spinSaw, (std::vector<std::u16string>{u"320", u"30", u"320"}));
}

TEST_F(AfxControlsTest, ListSliderAndButtonReachTheirHandlers) {
  dlg.m_cboMeasure.SetFocus();
  // Down selects index 1; typing '7' jumps to the entry starting with 7, index 5.
  Key(VK_DOWN);
  EXPECT_EQ(dlg.measures, (std::vector<int>{1}));
  Key('7', 0, U'7');
  EXPECT_EQ(dlg.measures, (std::vector<int>{1, 5}));
  dlg.m_sldVolume.SetFocus();
  Key(VK_RIGHT);
  EXPECT_EQ(dlg.volumes, (std::vector<int>{20100, 20100}));  // the line step, then the end of tracking
  // Cleared so that only the click's draws are checked: pressing draws selected and focused,
  // releasing draws focused only.
  dlg.m_btnPlay.draws.clear();
  Click(dlg.m_btnPlay.m_hWnd, 5, 5);
  EXPECT_EQ(dlg.plays, 1);
  std::vector<std::pair<UINT, UINT>> selects;
  for (auto d : dlg.m_btnPlay.draws)
    if (d.first == ODA_SELECT) selects.push_back(d);
  EXPECT_EQ(selects, (std::vector<std::pair<UINT, UINT>>{{ODA_SELECT, ODS_SELECTED | ODS_FOCUS},
                                                          {ODA_SELECT, ODS_FOCUS}}));
}

TEST_F(AfxControlsTest, TooltipsComeFromTheStringTable) {
  HWND tip = AfxGetToolTip(&dlg);
  ASSERT_NE(tip, nullptr);
  ::SendMessage(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 30);
  Hover(dlg.m_edtTempo.m_hWnd);
  ASSERT_TRUE(RunUntil([&] { return ::IsWindowVisible(tip); }));
  EXPECT_EQ(miniwin::user::ToolTipText(tip), u"Beats per Minute");
  Hover(dlg.m_sldVolume.m_hWnd);
  ASSERT_TRUE(RunUntil([&] { return ::IsWindowVisible(tip); }));
  EXPECT_EQ(miniwin::user::ToolTipText(tip), u"Volume");
  // No string carries the spin's number: it shows nothing.
  Hover(dlg.m_spnTempo.m_hWnd);
  // A failure here waits the full two seconds.
  EXPECT_FALSE(RunUntil([&] { return ::IsWindowVisible(tip); }));
}

TEST(AfxControlsModalTest, TheSystemCloseCommandCancels) {
  miniwin::backend::UseHeadlessVideo();
  CBeatDlg dlg;
  // Once the modal dialog is up, posts SC_CLOSE to the foreground window every millisecond.
  // DoModal then returns IDCANCEL and play is never counted.
  UINT_PTR t = ::SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR, DWORD) {
    if (HWND fg = ::GetForegroundWindow()) ::PostMessage(fg, WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ::KillTimer(nullptr, t);
  EXPECT_EQ(dlg.plays, 0);
}

}  // namespace
