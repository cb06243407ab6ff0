// The tuner dialog on the headless display and microphone, with stand-ins for the
// component's objects: the lists and the component, the start values, the
// display's place, a missing microphone, and closing while the worker is busy.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "mini/tonaro/TonaroDlg.h"
#include "mini/tonaro/tests/fake_sonarix.h"
#include "platform/backend/audio_backend.h"
#include "platform/backend/headless/audio_headless.h"
#include "platform/backend/headless/video_headless.h"

namespace headless = miniwin::backend::headless;

namespace {

using tonarotest::FakeDominantFrequency;
using tonarotest::FakeMapFrequencyTo;

class CTestTonaroDlg : public CTonaroDlg {
 public:
  CTestTonaroDlg(FakeDominantFrequency* d, FakeMapFrequencyTo* m) : m_fakeDominant(d), m_fakeMapper(m) {}

 protected:
  void CreateComponents() override {
    if (m_fakeDominant) m_dominantFrequency.AttachDispatch(m_fakeDominant, FALSE);
    if (m_fakeMapper) m_mapFrequencyTo.AttachDispatch(m_fakeMapper, FALSE);
  }

 private:
  FakeDominantFrequency* m_fakeDominant;
  FakeMapFrequencyTo* m_fakeMapper;
};

class TonaroDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    miniwin::backend::UseHeadlessVideo();
    miniwin::backend::UseHeadlessAudio();
    headless::Reset();
  }
  void TearDown() override { headless::Reset(); }

  static void Pump() {
    MSG m;
    for (int i = 0; i < 10000 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  static CString Text(HWND h) {
    WCHAR buffer[64] = {};
    ::GetWindowText(h, buffer, 64);
    return CString(buffer);
  }
  static void Choose(CTonaroDlg& dlg, UINT listId, int index) {
    HWND list = ::GetDlgItem(dlg.m_hWnd, static_cast<int>(listId));
    ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(listId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  }

  FakeDominantFrequency dominant;
  FakeMapFrequencyTo mapper;
};

TEST_F(TonaroDlgTest, ListsShowTheComponentsValuesAndWriteChangesBack) {
  mapper.key = 1;
  mapper.reference = 440;
  CTestTonaroDlg dlg(&dominant, &mapper);
  ASSERT_TRUE(dlg.Create(IDD_TONARO_DIALOG));
  EXPECT_EQ(dlg.m_cboReference.GetCurSel(), 10);
  EXPECT_EQ(Text(dlg.m_cboReference.m_hWnd), u"440");
  EXPECT_EQ(dlg.m_cboKey.GetCurSel(), 0);
  EXPECT_EQ(Text(dlg.m_cboKey.m_hWnd), u"A");

  Choose(dlg, kReferenceListId, 20);
  EXPECT_EQ(mapper.reference, 450);
  Choose(dlg, kKeyListId, 11);
  EXPECT_EQ(mapper.key, 12u);
  EXPECT_EQ(Text(dlg.m_cboKey.m_hWnd), u"Ab/G#");
  CString title;
  dlg.GetWindowText(title);
  EXPECT_EQ(title, kTonaroTitle);
  dlg.DestroyWindow();
}

TEST_F(TonaroDlgTest, TheDisplayKeepsItsMarginsWhenTheDialogIsResized) {
  CTestTonaroDlg dlg(&dominant, &mapper);
  ASSERT_TRUE(dlg.Create(IDD_TONARO_DIALOG));
  CRect client;
  dlg.GetClientRect(&client);
  EXPECT_EQ(client.Width(), 299);
  EXPECT_EQ(client.Height(), 154);
  for (SIZE s : {SIZE{299, 154}, SIZE{500, 300}, SIZE{320, 160}}) {
    dlg.SetWindowPos(nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER);
    CRect panel;
    dlg.m_pDisplay->GetWindowRect(&panel);
    dlg.ScreenToClient(&panel);
    dlg.GetClientRect(&client);
    EXPECT_EQ(panel.left, 5);
    EXPECT_EQ(panel.top, 48);
    EXPECT_EQ(client.right - panel.right, 5);
    EXPECT_EQ(client.bottom - panel.bottom, 4);
  }
  // At the design size the panel is 289 x 102 and its lamps sit where the
  // background's lamps are.
  dlg.SetWindowPos(nullptr, 0, 0, 299, 154, SWP_NOMOVE | SWP_NOZORDER);
  CRect lamp;
  dlg.m_pDisplay->m_lamps[kCenter].GetWindowRect(&lamp);
  dlg.m_pDisplay->ScreenToClient(&lamp);
  EXPECT_EQ(lamp, CRect(120, 34, 168, 101));
  dlg.DestroyWindow();
}

// The display's readings as a user reads them: at the design size and at other
// sizes of the panel, the widest reading of each label fits across it in the
// label's font, the font fills most of the label's height, and the deviation and
// the frequency stand out in bold beside the note.
TEST_F(TonaroDlgTest, ReadingsFitTheirLabelsAtEverySize) {
  CTestTonaroDlg dlg(&dominant, &mapper);
  ASSERT_TRUE(dlg.Create(IDD_TONARO_DIALOG));
  struct Label {
    const char* name;
    CClearStatic* label;
    const WCHAR* widest;
    bool bold;
  };
  const Label labels[] = {{"deviation", dlg.m_pDisplay->m_pDeviation, u"-50%", true},
                          {"note", dlg.m_pDisplay->m_pNote, u"C\u266F", false},
                          {"frequency", dlg.m_pDisplay->m_pFrequency, u"1047Hz", true}};
  HDC dc = ::CreateCompatibleDC(nullptr);
  for (SIZE s : {SIZE{299, 154}, SIZE{600, 320}, SIZE{1280, 760}}) {
    dlg.SetWindowPos(nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER);
    for (const Label& l : labels) {
      SCOPED_TRACE(std::string(l.name) + " at " + std::to_string(s.cx) + " x " + std::to_string(s.cy));
      CRect box;
      l.label->GetClientRect(&box);
      auto font = reinterpret_cast<HFONT>(::SendMessage(l.label->m_hWnd, WM_GETFONT, 0, 0));
      ASSERT_NE(font, nullptr);
      HFONT old = ::SelectObject(dc, font);
      SIZE text{};
      ::GetTextExtentPoint32(dc, l.widest, static_cast<int>(std::char_traits<char16_t>::length(l.widest)), &text);
      TEXTMETRIC tm{};
      ::GetTextMetrics(dc, &tm);
      ::SelectObject(dc, old);
      EXPECT_LE(text.cx, box.Width());
      EXPECT_GE(text.cy * 10, box.Height() * 8) << "text " << text.cy << " high in a label " << box.Height() << " high";
      EXPECT_EQ(tm.tmWeight >= FW_SEMIBOLD, l.bold) << "weight " << tm.tmWeight;
    }
  }
  ::DeleteDC(dc);
  dlg.DestroyWindow();
}

TEST_F(TonaroDlgTest, WithoutAMicrophoneTheDisplayStaysIdleAndTheListsWork) {
  headless::SetDevicePresent(true, false);
  dominant.frequency = 440.0f;
  CTestTonaroDlg dlg(&dominant, &mapper);
  ASSERT_TRUE(dlg.Create(IDD_TONARO_DIALOG));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  Pump();
  EXPECT_EQ(dominant.analyzed, 0);
  EXPECT_EQ(Text(dlg.m_pDisplay->m_pNote->m_hWnd), u"-");
  EXPECT_EQ(Text(dlg.m_pDisplay->m_pFrequency->m_hWnd), u"");
  Choose(dlg, kReferenceListId, 5);
  EXPECT_EQ(mapper.reference, 435);
  dlg.DestroyWindow();
}

TEST_F(TonaroDlgTest, WithoutTheComponentCaptureNeverStarts) {
  CTestTonaroDlg dlg(nullptr, nullptr);
  ASSERT_TRUE(dlg.Create(IDD_TONARO_DIALOG));
  EXPECT_EQ(dlg.m_nBlockSize, 0u);
  EXPECT_EQ(dlg.m_cboReference.GetCurSel(), CB_ERR);
  EXPECT_EQ(headless::OpenStreams(true), 0u);
  dlg.DestroyWindow();
}

TEST_F(TonaroDlgTest, AReadingReachesTheLabelsAndTheLamps) {
  mapper.note = u"A";
  mapper.cents = 4.0f;
  dominant.frequency = 440.2f;
  CTestTonaroDlg dlg(&dominant, &mapper);
  ASSERT_TRUE(dlg.Create(IDD_TONARO_DIALOG));
  for (int i = 0; i < 100 && Text(dlg.m_pDisplay->m_pFrequency->m_hWnd).IsEmpty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Pump();
  }
  EXPECT_EQ(Text(dlg.m_pDisplay->m_pFrequency->m_hWnd), u"440Hz");
  EXPECT_EQ(Text(dlg.m_pDisplay->m_pNote->m_hWnd), u"A");
  EXPECT_EQ(Text(dlg.m_pDisplay->m_pDeviation->m_hWnd), u"+4%");
  EXPECT_EQ(dlg.m_pDisplay->m_lamps[kSharp1].GetBitmap(), dlg.m_pDisplay->Picture(163));
  EXPECT_EQ(dlg.m_pDisplay->m_lamps[kCenter].GetBitmap(), dlg.m_pDisplay->Picture(164));
  dlg.DestroyWindow();
}

TEST_F(TonaroDlgTest, DoubleClicksMaximiseAndRestoreAndHoldOffTheScreenSaver) {
  // No microphone, so no reading ever comes: the lamps change with the view alone.
  headless::SetDevicePresent(true, false);
  CTestTonaroDlg dlg(&dominant, &mapper);
  ASSERT_TRUE(dlg.Create(IDD_TONARO_DIALOG));
  dlg.SendMessage(WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  EXPECT_TRUE(dlg.IsZoomed());
  EXPECT_TRUE(dlg.m_pDisplay->m_bMaximized);
  Pump();
  EXPECT_EQ(dlg.m_pDisplay->m_lamps[kCenter].GetBitmap(), dlg.m_pDisplay->Picture(136));
  // The screen saver's offer is swallowed while maximised: it never reaches the
  // default handling, which would close nothing but lets the saver run.
  dlg.SendMessage(WM_SYSCOMMAND, SC_SCREENSAVE, 0);
  EXPECT_TRUE(::IsWindowVisible(dlg.m_hWnd));
  // A double-click on the panel restores.
  dlg.m_pDisplay->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(50, 50));
  EXPECT_FALSE(dlg.IsZoomed());
  EXPECT_FALSE(dlg.m_pDisplay->m_bMaximized);
  Pump();
  EXPECT_EQ(dlg.m_pDisplay->m_lamps[kCenter].GetBitmap(), dlg.m_pDisplay->Picture(164));
  // A plain client double-click never maximises.
  dlg.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(50, 50));
  EXPECT_FALSE(dlg.IsZoomed());
  dlg.DestroyWindow();
}

// Closing while the worker is inside Analyze or Map, or inside the display's
// Reset waiting for this thread, ends without hanging, whatever the timing.
TEST_F(TonaroDlgTest, ClosingWhileTheWorkerIsBusyNeverHangs) {
  std::mt19937 random(11);
  std::atomic<unsigned> delay{0};
  auto busy = [&] { std::this_thread::sleep_for(std::chrono::microseconds(delay.load())); };
  dominant.during = busy;
  mapper.during = busy;
  for (int round = 0; round < 100; ++round) {
    // Alternate silence (the display is reset from the worker) and a pitch.
    dominant.frequency = round % 2 ? 440.0f : 0.0f;
    delay = static_cast<unsigned>(random() % 2000);
    auto* dlg = new CTestTonaroDlg(&dominant, &mapper);
    ASSERT_TRUE(dlg->Create(IDD_TONARO_DIALOG));
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    Pump();
    dlg->DestroyWindow();
    EXPECT_EQ(dlg->m_pWorker, nullptr);
    EXPECT_EQ(s_pCapture, nullptr);
    delete dlg;
  }
}

}  // namespace
