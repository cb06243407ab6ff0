// The beat dialog on the headless backends: a recording stand-in for the
// component sees what each control writes; keys and clicks are injected as a user
// gives them; the headless output device plays what the player renders.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "mini/metrova/MetrovaDlg.h"
#include "mini/metrova/tests/modal_pump.h"
#include "mini/metrova/tests/recording_metronome.h"
#include "platform/backend/audio_backend.h"
#include "platform/backend/headless/audio_headless.h"
#include "mini/metrova/tests/headless_sound.h"
#include "platform/backend/headless/video_headless.h"
#include "platform/user/paintdc.h"

namespace headless = miniwin::backend::headless;
using miniwin::backend::Headless;

namespace {

// The beat dialog with a recording component in place of the real one (none when
// `component` is null).
class CTestMetrovaDlg : public CMetrovaDlg {
 public:
  explicit CTestMetrovaDlg(RecordingMetronome* component) : m_pComponent(component) {}

 protected:
  void CreateComponent() override {
    if (!m_pComponent) return;
    m_pComponent->AddRef();
    m_metronome.AttachDispatch(m_pComponent, TRUE);
  }

 private:
  RecordingMetronome* m_pComponent;
};

// Answers every message box that appears with Enter and remembers its text.
class BoxAnswerer {
 public:
  BoxAnswerer() {
    s_shown.clear();
    m_timer = ::SetTimer(nullptr, 0, 5, [](HWND, UINT, UINT_PTR, DWORD) {
      HWND box = ::GetForegroundWindow();
      std::u16string text = miniwin::user::MessageBoxText(box);
      if (text.empty()) return;
      s_shown.push_back(text);
      ::PostMessage(box, WM_KEYDOWN, VK_RETURN, 0);
    });
  }
  ~BoxAnswerer() { ::KillTimer(nullptr, m_timer); }
  const std::vector<std::u16string>& Shown() const { return s_shown; }
  void Clear() { s_shown.clear(); }

 private:
  static inline std::vector<std::u16string> s_shown;
  UINT_PTR m_timer;
};

std::u16string Text(HWND h) {
  WCHAR buf[64] = {};
  ::GetWindowText(h, buf, 64);
  return buf;
}

POINT Centre(HWND h) {
  RECT r;
  ::GetWindowRect(h, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class MetrovaDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    miniwin::backend::UseHeadlessVideo();
    UseHeadlessSoundDevice();
    char tmpl[] = "/tmp/metrova-dlg.XXXXXX";
    m_root = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
  }
  void TearDown() override {
    // Closed as the program closes it: the window goes (releasing the component),
    // then the object.
    if (m_dlg && m_dlg->m_hWnd) m_dlg->DestroyWindow();
    m_dlg.reset();
    headless::Reset();
    std::filesystem::remove_all(m_root);
  }

  // Opens the dialog as the program does (modeless here, so the test drives its
  // messages), with the component or without.
  CTestMetrovaDlg& Open(RecordingMetronome* component) {
    m_dlg = std::make_unique<CTestMetrovaDlg>(component);
    EXPECT_TRUE(m_dlg->Create(CMetrovaDlg::IDD));
    Pump();
    return *m_dlg;
  }

  void Pump() { PumpLikeTheModalLoop(m_dlg.get()); }

  void Key(unsigned vk, char32_t text = 0) {
    Headless()->Key(vk, 0, text);
    Pump();
  }
  void Type(const char* text) {
    for (const char* p = text; *p; ++p) {
      char c = *p;
      unsigned vk = c >= 'a' && c <= 'z' ? static_cast<unsigned>(c - 'a' + 'A') : static_cast<unsigned>(c);
      if (c == '-') vk = 0xBD;
      Key(vk, static_cast<char32_t>(c));
    }
  }
  void Click(HWND h) {
    Headless()->Click(Centre(h));
    Pump();
  }
  HWND Item(int id) { return ::GetDlgItem(m_dlg->m_hWnd, id); }
  // Empties the tempo box, gives it the focus and types into it.
  void TypeTempo(const char* text) {
    ::SetFocus(Item(CMetrovaDlg::kTempoBox));
    Pump();
    ::SendMessage(Item(CMetrovaDlg::kTempoBox), EM_SETSEL, 0, -1);
    Key(VK_BACK);
    Type(text);
  }
  // Lets the headless device play `blocks` blocks of 50 ms, waiting after each for
  // the player's thread to refill it.
  void PlayBlocks(RecordingMetronome& component, int blocks) {
    for (int i = 0; i < blocks; ++i) {
      const int renders = component.Count("Render");
      headless::Advance(2205);
      for (int spin = 0; spin < 2000 && component.Count("Render") == renders; ++spin) Sleep(1);
    }
  }

  std::filesystem::path m_root;
  // Outlives the dialog, which holds a reference to it.
  RecordingMetronome component;
  std::unique_ptr<CTestMetrovaDlg> m_dlg;
};

TEST_F(MetrovaDlgTest, StartsWithTheComponentsTempoAndPrimesTheBuffer) {
  component.tempoToReport = 100;
  CTestMetrovaDlg& dlg = Open(&component);
  EXPECT_EQ(Text(Item(CMetrovaDlg::kTempoBox)), u"100");
  EXPECT_EQ(Text(Item(CMetrovaDlg::kMeasureList)), u"2/4");
  EXPECT_EQ(::SendMessage(Item(CMetrovaDlg::kVolumeSlider), TBM_GETPOS, 0, 0), 20000);
  EXPECT_EQ(Text(dlg.m_hWnd), u"Metrova by Halvern, Inc.");
  // The tempo is read, the whole buffer rendered once, and nothing written.
  auto calls = component.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "BeatsPerMinute?");
  EXPECT_EQ(calls[1].name, "Render");
  EXPECT_EQ(calls[1].value, 22050);
  EXPECT_FALSE(s_bPlaying);
  EXPECT_EQ(::GetFocus(), Item(CMetrovaDlg::kPlayButton));
}

TEST_F(MetrovaDlgTest, TypedTempoIsClampedWhenTheBoxLosesTheFocus) {
  struct Case {
    const char* typed;
    const char16_t* shown;
    std::vector<std::string> written;
  };
  const std::vector<Case> cases{
      {"5", u"30", {"BeatsPerMinute=30"}},       {"999", u"320", {"BeatsPerMinute=320"}},
      {"0", u"30", {"BeatsPerMinute=30"}},
      {"12a", u"30", {"BeatsPerMinute=30"}},     {"90", u"90", {"BeatsPerMinute=90"}},
      {"1234", u"123", {"BeatsPerMinute=123"}},  // the box takes three characters
  };
  Open(&component);
  BoxAnswerer boxes;
  for (const Case& c : cases) {
    TypeTempo(c.typed);
    component.Clear();
    ::SetFocus(Item(CMetrovaDlg::kMeasureList));
    Pump();
    EXPECT_EQ(Text(Item(CMetrovaDlg::kTempoBox)), c.shown) << c.typed;
    EXPECT_EQ(component.Settings(), c.written) << c.typed;
  }
  EXPECT_TRUE(boxes.Shown().empty());

  // Letters only, or a minus sign (never wrapped round to 320): the user is asked
  // for a number, nothing is written, the text stays and the focus goes back to
  // the box.
  for (const char* typed : {"abc", "-5"}) {
    TypeTempo(typed);
    component.Clear();
    ::SetFocus(Item(CMetrovaDlg::kMeasureList));
    Pump();
    EXPECT_EQ(boxes.Shown(), (std::vector<std::u16string>{u"Please enter a positive integer."})) << typed;
    EXPECT_TRUE(component.Settings().empty()) << typed;
    EXPECT_EQ(Text(Item(CMetrovaDlg::kTempoBox)), std::u16string(typed, typed + std::strlen(typed))) << typed;
    EXPECT_EQ(::GetFocus(), Item(CMetrovaDlg::kTempoBox)) << typed;
    boxes.Clear();
  }
}

TEST_F(MetrovaDlgTest, EnterInTheTempoBoxCommitsAndEnterElsewhereToggles) {
  CTestMetrovaDlg& dlg = Open(&component);
  BoxAnswerer boxes;
  TypeTempo("400");
  component.Clear();
  Key(VK_RETURN);
  EXPECT_EQ(component.Settings(), (std::vector<std::string>{"BeatsPerMinute=320"}));
  EXPECT_EQ(Text(Item(CMetrovaDlg::kTempoBox)), u"320");
  EXPECT_FALSE(s_bPlaying);
  EXPECT_TRUE(::IsWindowVisible(dlg.m_hWnd));

  // A rejected text is answered and replaced by the last accepted tempo.
  TypeTempo("x");
  component.Clear();
  Key(VK_RETURN);
  EXPECT_EQ(boxes.Shown(), (std::vector<std::u16string>{u"Please enter a positive integer."}));
  EXPECT_EQ(component.Settings(), (std::vector<std::string>{"BeatsPerMinute=320"}));
  EXPECT_EQ(Text(Item(CMetrovaDlg::kTempoBox)), u"320");

  // Enter on the list toggles playback.
  ::SetFocus(Item(CMetrovaDlg::kMeasureList));
  Pump();
  component.Clear();
  Key(VK_RETURN);
  EXPECT_TRUE(s_bPlaying);
  EXPECT_EQ(component.Count("Restart"), 1);
  EXPECT_TRUE(dlg.m_btnPlay.IsPlaying());
  Key(VK_RETURN);
  EXPECT_FALSE(s_bPlaying);
}

TEST_F(MetrovaDlgTest, SpinStepsWriteTheSteppedTempoAtOnceAndWrap) {
  Open(&component);
  HWND spin = Item(CMetrovaDlg::kTempoSpin);
  RECT r;
  ::GetWindowRect(spin, &r);
  const POINT up{(r.left + r.right) / 2, r.top + 2}, down{(r.left + r.right) / 2, r.bottom - 3};
  struct Step {
    const char* from;
    POINT at;
    const char16_t* shown;
    long long written;
  };
  const std::vector<Step> steps{{"100", up, u"101", 101}, {"100", down, u"99", 99},
                                {"320", up, u"30", 30},   {"30", down, u"320", 320}};
  for (const Step& s : steps) {
    TypeTempo(s.from);
    Key(VK_RETURN);
    component.Clear();
    Headless()->Click(s.at);
    Pump();
    EXPECT_EQ(Text(Item(CMetrovaDlg::kTempoBox)), s.shown) << s.from;
    auto settings = component.Settings();
    ASSERT_FALSE(settings.empty()) << s.from;
    EXPECT_EQ(settings.back(), "BeatsPerMinute=" + std::to_string(s.written)) << s.from;
  }
  // The Up key in the box steps the spin too.
  TypeTempo("200");
  Key(VK_RETURN);
  component.Clear();
  Key(VK_UP);
  EXPECT_EQ(Text(Item(CMetrovaDlg::kTempoBox)), u"201");
  EXPECT_EQ(component.Settings().back(), "BeatsPerMinute=201");
}

TEST_F(MetrovaDlgTest, EachSignatureWritesItsBeatsPerMeasure) {
  Open(&component);
  ::SetFocus(Item(CMetrovaDlg::kMeasureList));
  Pump();
  component.Clear();
  for (int i = 0; i < 5; ++i) Key(VK_DOWN);
  for (int i = 0; i < 5; ++i) Key(VK_UP);
  EXPECT_EQ(component.Settings(),
            (std::vector<std::string>{"BeatsPerMeasure=3", "BeatsPerMeasure=4", "BeatsPerMeasure=5",
                                      "BeatsPerMeasure=6", "BeatsPerMeasure=7", "BeatsPerMeasure=6",
                                      "BeatsPerMeasure=5", "BeatsPerMeasure=4", "BeatsPerMeasure=3",
                                      "BeatsPerMeasure=2"}));
  EXPECT_EQ(Text(Item(CMetrovaDlg::kMeasureList)), u"2/4");
}

TEST_F(MetrovaDlgTest, AnUnreadableTempoHoldsBackASignatureChange) {
  Open(&component);
  BoxAnswerer boxes;
  ::SendMessage(Item(CMetrovaDlg::kTempoBox), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"zz"));
  ::SetFocus(Item(CMetrovaDlg::kMeasureList));
  Pump();
  component.Clear();
  Key(VK_DOWN);
  EXPECT_TRUE(component.Settings().empty());
  EXPECT_FALSE(boxes.Shown().empty());
}

TEST_F(MetrovaDlgTest, EverySliderMoveWritesTheVolume) {
  Open(&component);
  HWND slider = Item(CMetrovaDlg::kVolumeSlider);
  ::SetFocus(slider);
  Pump();
  component.Clear();
  Key(VK_RIGHT);  // one line
  Key(VK_NEXT);   // one page
  auto settings = component.Settings();
  ASSERT_FALSE(settings.empty());
  EXPECT_EQ(settings.front(), "Volume=20100");
  EXPECT_EQ(settings.back(), "Volume=21100");
  for (const auto& s : settings) EXPECT_EQ(s.rfind("Volume=", 0), 0u) << s;
  // A click on the channel moves the thumb and writes where it went.
  component.Clear();
  RECT r;
  ::GetWindowRect(slider, &r);
  Headless()->Click({r.left + 4, (r.top + r.bottom) / 2});
  Pump();
  settings = component.Settings();
  ASSERT_FALSE(settings.empty());
  EXPECT_EQ(settings.back(),
            "Volume=" + std::to_string(::SendMessage(slider, TBM_GETPOS, 0, 0)));
}

TEST_F(MetrovaDlgTest, EachStartRestartsTheComponentAndRefillsTheWholeBuffer) {
  CTestMetrovaDlg& dlg = Open(&component);
  HWND button = Item(CMetrovaDlg::kPlayButton);
  for (int run = 0; run < 2; ++run) {
    component.Clear();
    Click(button);
    ASSERT_TRUE(s_bPlaying);
    auto calls = component.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "Restart");
    EXPECT_EQ(calls[1].name, "Render");
    EXPECT_EQ(calls[1].value, 22050);
    headless::TakePlayed();
    PlayBlocks(component, 3);
    // What plays is the restarted component's signal from its first sample.
    auto bytes = headless::TakePlayed();
    ASSERT_GE(bytes.size(), 8u);
    SHORT first, second;
    std::memcpy(&first, &bytes[0], 2);
    std::memcpy(&second, &bytes[4], 2);
    EXPECT_EQ(first, 1) << "run " << run;
    EXPECT_EQ(second, 2) << "run " << run;
    Click(button);
    EXPECT_FALSE(s_bPlaying);
    EXPECT_FALSE(dlg.m_btnPlay.IsPlaying());
    headless::Advance(4410);
    bytes = headless::TakePlayed();
    for (BYTE b : bytes) ASSERT_EQ(b, 0) << "silence while stopped";
  }
}

// Play pressed while the headphones are out: the button shows playing, and the
// beat is heard once they are back, without pressing the button twice.
TEST_F(MetrovaDlgTest, PlayPressedWhileTheDeviceIsAwaySoundsWhenItReturns) {
  CTestMetrovaDlg& dlg = Open(&component);
  headless::SetDevicePresent(false, false);
  Click(Item(CMetrovaDlg::kPlayButton));
  EXPECT_TRUE(s_bPlaying);
  EXPECT_TRUE(dlg.m_btnPlay.IsPlaying());
  headless::SetDevicePresent(false, true);
  CBlockWriter* writer = dlg.m_pPlayer->GetWriter();
  ASSERT_NE(writer, nullptr);
  for (int i = 0; i < 3000 && !writer->IsPlaying(); ++i) Sleep(1);
  headless::TakePlayed();
  headless::Advance(2205);
  const auto bytes = headless::TakePlayed();
  EXPECT_TRUE(std::any_of(bytes.begin(), bytes.end(), [](BYTE b) { return b != 0; })) << "the beat is heard";
  Click(Item(CMetrovaDlg::kPlayButton));
  EXPECT_FALSE(s_bPlaying);
}

TEST_F(MetrovaDlgTest, ClosingWhilePlayingHidesStopsRenderingAndReleasesTheComponent) {
  CTestMetrovaDlg& dlg = Open(&component);
  Click(Item(CMetrovaDlg::kPlayButton));
  PlayBlocks(component, 2);
  // Escape in a tempo box holding letters closes without asking for a number.
  BoxAnswerer boxes;
  TypeTempo("abc");
  Key(VK_ESCAPE);
  EXPECT_FALSE(::IsWindowVisible(dlg.m_hWnd));
  EXPECT_TRUE(boxes.Shown().empty());
  dlg.DestroyWindow();
  EXPECT_TRUE(component.Released());
  const size_t calls = component.Calls().size();
  headless::Advance(22050);
  Sleep(50);
  EXPECT_EQ(component.Calls().size(), calls) << "nothing renders after the component is released";
  m_dlg.reset();  // the player goes with the dialog object
}

TEST_F(MetrovaDlgTest, WithoutAComponentTheBoxShowsATempoAndTheUserIsToldOnce) {
  BoxAnswerer boxes;
  CTestMetrovaDlg& dlg = Open(nullptr);
  Pump();
  EXPECT_EQ(Text(Item(CMetrovaDlg::kTempoBox)), u"120");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_NE(boxes.Shown()[0].find(u"sound component"), std::u16string::npos);
  Click(Item(CMetrovaDlg::kPlayButton));
  EXPECT_TRUE(s_bPlaying);
  TypeTempo("99");
  Key(VK_RETURN);
  EXPECT_EQ(Text(Item(CMetrovaDlg::kTempoBox)), u"99");
  Click(Item(CMetrovaDlg::kPlayButton));
  EXPECT_EQ(boxes.Shown().size(), 1u);
  (void)dlg;
}

TEST_F(MetrovaDlgTest, WithoutAnOutputDeviceTheDialogRunsSilentInsteadOfWaiting) {
  headless::SetDevicePresent(false, false);
  BoxAnswerer boxes;
  CTestMetrovaDlg& dlg = Open(&component);
  Pump();
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_NE(boxes.Shown()[0].find(u"no sound output device"), std::u16string::npos);
  Click(Item(CMetrovaDlg::kPlayButton));
  EXPECT_TRUE(s_bPlaying);
  EXPECT_TRUE(dlg.m_btnPlay.IsPlaying());
  Click(Item(CMetrovaDlg::kPlayButton));
  EXPECT_FALSE(s_bPlaying);
  EXPECT_EQ(component.Count("Render"), 0);
}

// The near-black outline of the triangle: the left edge of the picture.
constexpr std::uint32_t kOutline = 0x040404;

TEST_F(MetrovaDlgTest, ButtonDrawsItsTriangleInTwoColoursAndTwoPositions) {
  Open(&component);
  HWND button = Item(CMetrovaDlg::kPlayButton);
  // Released at (30, 4): the outline's left column is x = 34, rows 5 to 14; the
  // fill just inside it is dark green while stopped.
  EXPECT_EQ(miniwin::user::WindowPixel(button, 34, 10), kOutline);
  EXPECT_NE(miniwin::user::WindowPixel(button, 33, 10), kOutline);
  EXPECT_EQ(miniwin::user::WindowPixel(button, 35, 7), 0x008000u);
  // Held down: the pressed picture at (29, 5) is drawn over the released one.
  Headless()->MovePointer(Centre(button));
  Headless()->Press(miniwin::backend::kButtonLeft);
  Pump();
  EXPECT_EQ(miniwin::user::WindowPixel(button, 33, 11), kOutline);
  Headless()->Release(miniwin::backend::kButtonLeft);
  Pump();
  // Released and playing: one clean lit picture in the released place.
  EXPECT_TRUE(s_bPlaying);
  EXPECT_EQ(miniwin::user::WindowPixel(button, 34, 10), kOutline);
  EXPECT_NE(miniwin::user::WindowPixel(button, 33, 11), kOutline);
  EXPECT_EQ(miniwin::user::WindowPixel(button, 35, 7), 0x00FF00u);
  // No focus mark although the button has the focus: the corners show the
  // dialog's picture, the same as before any drawing.
  EXPECT_EQ(::GetFocus(), button);
  RECT br;
  ::GetClientRect(button, &br);
  POINT corner{1, 1};
  ::MapWindowPoints(button, m_dlg->m_hWnd, &corner, 1);
  EXPECT_EQ(miniwin::user::WindowPixel(button, 1, 1), miniwin::user::WindowPixel(m_dlg->m_hWnd, corner.x, corner.y));
}

TEST_F(MetrovaDlgTest, TooltipsNameFourControlsAndNotTheSpin) {
  CTestMetrovaDlg& dlg = Open(&component);
  struct Case {
    int id;
    const char16_t* tip;  // null: no tip
  };
  const std::vector<Case> cases{{CMetrovaDlg::kPlayButton, u"Play / Pause"},
                                {CMetrovaDlg::kMeasureList, u"Beats Per Measure"},
                                {CMetrovaDlg::kTempoBox, u"Beats per Minute"},
                                {CMetrovaDlg::kVolumeSlider, u"Volume"},
                                {CMetrovaDlg::kTempoSpin, nullptr}};
  for (const Case& c : cases) {
    TOOLTIPTEXTW info;
    info.hdr.code = TTN_NEEDTEXT;
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(Item(c.id));
    info.uFlags = TTF_IDISHWND;
    const LRESULT handled = dlg.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    (void)handled;
    if (c.tip) {
      ASSERT_NE(info.lpszText, nullptr) << c.id;
      EXPECT_EQ(std::u16string(info.lpszText), c.tip) << c.id;
    } else {
      EXPECT_TRUE(info.lpszText == nullptr || info.lpszText[0] == 0) << c.id;
    }
  }
}

class CHelpApp : public CWinApp {};

TEST_F(MetrovaDlgTest, F1OpensTheHelpAtTheDialogsContext) {
  CHelpApp app;
  static std::vector<DWORD> contexts;
  contexts.clear();
  AfxSetHelpViewer([](const CString&, DWORD context) { contexts.push_back(context); });
  CTestMetrovaDlg& dlg = Open(&component);
  app.m_pMainWnd = &dlg;
  ::SetFocus(Item(CMetrovaDlg::kTempoBox));
  Pump();
  Key(VK_F1);
  EXPECT_EQ(contexts, (std::vector<DWORD>{131174u}));
  app.m_pMainWnd = nullptr;
  AfxSetHelpViewer(nullptr);
}

}  // namespace

namespace {

// Repainting the background behind one control (a focus change, a commit) leaves
// the other controls on screen, however far apart the repainted parts lie.
TEST_F(MetrovaDlgTest, BackgroundRepaintsLeaveTheOtherControlsOnScreen) {
  Open(&component);
  const HWND opaque[] = {Item(CMetrovaDlg::kTempoBox), Item(CMetrovaDlg::kTempoSpin)};
  std::vector<std::uint32_t> before;
  for (HWND h : opaque) before.push_back(miniwin::user::WindowPixel(h, 4, 3));
  // To the tempo box, commit, then on through the list to the slider.
  for (unsigned vk : {VK_TAB, VK_RETURN, VK_TAB, VK_TAB}) {
    Key(vk);
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(miniwin::user::WindowPixel(opaque[i], 4, 3), before[i]) << "control " << i << " after key " << vk;
  }
}

}  // namespace
