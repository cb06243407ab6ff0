// The beat dialog with the real component, registered in a private registry, on
// the headless devices: the track that plays has its clicks exactly on the grid
// of the tempo typed, the accent every N beats of the signature picked, a new
// tempo within half a second, and silence after a pause.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mini/metrova/MetrovaDlg.h"
#include "mini/metrova/tests/modal_pump.h"
#include "platform/backend/audio_backend.h"
#include "platform/backend/headless/audio_headless.h"
#include "mini/metrova/tests/headless_sound.h"
#include "platform/backend/headless/video_headless.h"
#include "platform/com/com.h"

namespace headless = miniwin::backend::headless;
using miniwin::backend::Headless;

namespace {

constexpr long long kRate = 44100;

// The real dialog, counting the player's renders so the test can wait for them.
class CCountingMetrovaDlg : public CMetrovaDlg {
 public:
  void RenderBeat(SHORT* samples, ULONG count) override {
    CMetrovaDlg::RenderBeat(samples, count);
    ++renders;
  }
  std::atomic<int> renders{0};
};

struct Click {
  long long start;
  int peak;
};

// Clicks of a mono track: runs of sound separated by at least 200 zero samples.
std::vector<Click> FindClicks(const std::vector<SHORT>& mono) {
  std::vector<Click> out;
  long long start = -1, zeros = 0;
  int peak = 0;
  for (size_t i = 0; i < mono.size(); ++i) {
    if (mono[i]) {
      if (start < 0) start = static_cast<long long>(i), peak = 0;
      peak = std::max(peak, std::abs(static_cast<int>(mono[i])));
      zeros = 0;
    } else if (start >= 0 && ++zeros >= 200) {
      out.push_back({start, peak});
      start = -1;
    }
  }
  if (start >= 0) out.push_back({start, peak});
  return out;
}

long long BeatStart(long long k, long long bpm) { return k * kRate * 60 / bpm; }

class MetrovaSonarixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    miniwin::backend::UseHeadlessVideo();
    UseHeadlessSoundDevice();
    char tmpl[] = "/tmp/metrova-sonarix.XXXXXX";
    m_root = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    setenv("MINIWIN_MACHINE_REGISTRY", (m_root / "machine.db").c_str(), 1);
    ASSERT_EQ(std::system((std::string(REGSVR_PATH) + " " + SERVER_PATH + " >/dev/null").c_str()), 0);
    // The dialog's thread is a single-threaded apartment, as in the program.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override {
    if (m_dlg && m_dlg->m_hWnd) m_dlg->DestroyWindow();
    m_dlg.reset();
    CoUninitialize();
    headless::Reset();
    std::filesystem::remove_all(m_root);
  }

  void Pump() { PumpLikeTheModalLoop(m_dlg.get()); }
  void Key(unsigned vk, char32_t text = 0) {
    Headless()->Key(vk, 0, text);
    Pump();
  }
  HWND Item(int id) { return ::GetDlgItem(m_dlg->m_hWnd, id); }
  void CommitTempo(const char* digits) {
    ::SetFocus(Item(CMetrovaDlg::kTempoBox));
    Pump();
    ::SendMessage(Item(CMetrovaDlg::kTempoBox), EM_SETSEL, 0, -1);
    Key(VK_BACK);
    for (const char* p = digits; *p; ++p) Key(static_cast<unsigned>(*p), static_cast<char32_t>(*p));
    Key(VK_RETURN);
  }
  // Plays `blocks` blocks of 50 ms, one at a time, each refilled by the player's
  // thread before the next; appends what played (one channel) to m_played.
  void PlayBlocks(int blocks) {
    for (int i = 0; i < blocks; ++i) {
      const int renders = m_dlg->renders.load();
      headless::Advance(2205);
      for (int spin = 0; spin < 2000 && m_dlg->renders.load() == renders; ++spin) Sleep(1);
      auto bytes = headless::TakePlayed();
      for (size_t b = 0; b + 4 <= bytes.size(); b += 4) {
        SHORT s;
        std::memcpy(&s, &bytes[b], 2);
        m_played.push_back(s);
      }
    }
  }

  std::filesystem::path m_root;
  std::unique_ptr<CCountingMetrovaDlg> m_dlg;
  std::vector<SHORT> m_played;
};

TEST_F(MetrovaSonarixTest, ClicksFollowTheTempoAndSignatureTypedAndStopOnPause) {
  m_dlg = std::make_unique<CCountingMetrovaDlg>();
  ASSERT_TRUE(m_dlg->Create(CMetrovaDlg::IDD));
  Pump();
  ASSERT_FALSE(m_dlg->m_metronome.IsEmpty()) << "the registered component was not created";
  WCHAR text[8] = {};
  ::GetWindowText(Item(CMetrovaDlg::kTempoBox), text, 8);
  EXPECT_EQ(std::u16string(text), u"120") << "the component's own tempo";

  // 150 beats per minute in 3/4, then play for three seconds.
  CommitTempo("150");
  ::SetFocus(Item(CMetrovaDlg::kMeasureList));
  Pump();
  Key(VK_DOWN);
  ::SetFocus(Item(CMetrovaDlg::kPlayButton));
  Pump();
  Key(VK_SPACE, U' ');
  ASSERT_TRUE(s_bPlaying);
  PlayBlocks(60);

  // 100 beats per minute while it plays: what was rendered ahead is rendered
  // again, so the change is heard from the block after the one being played, not
  // after the half second rendered ahead.
  const long long changeAt = static_cast<long long>(m_played.size());
  CommitTempo("100");
  PlayBlocks(80);
  const long long pauseAt = static_cast<long long>(m_played.size());
  ::SetFocus(Item(CMetrovaDlg::kPlayButton));
  Pump();
  Key(VK_SPACE, U' ');
  ASSERT_FALSE(s_bPlaying);
  headless::Advance(22050);
  auto after = headless::TakePlayed();

  const auto clicks = FindClicks(m_played);
  ASSERT_GT(clicks.size(), 12u);
  int loudest = 0;
  for (const Click& c : clicks) loudest = std::max(loudest, c.peak);
  const long long first = clicks[0].start;
  EXPECT_LT(first, 10) << "the first beat starts the buffer";
  size_t k = 0;
  for (; k < clicks.size() && clicks[k].start < changeAt; ++k) {
    EXPECT_EQ(clicks[k].start - first, BeatStart(static_cast<long long>(k), 150)) << "beat " << k;
    EXPECT_EQ(clicks[k].peak > loudest * 3 / 4, k % 3 == 0) << "accent of beat " << k;
  }
  EXPECT_GE(k, 7u);
  // Every beat from the next block on is one 100 bpm interval after the last.
  int newGaps = 0;
  for (size_t i = 1; i < clicks.size(); ++i)
    if (clicks[i].start >= changeAt + 2205) {
      EXPECT_EQ(clicks[i].start - clicks[i - 1].start, BeatStart(1, 100)) << "beat " << i;
      ++newGaps;
    }
  EXPECT_GE(newGaps, 4);
  EXPECT_LE(clicks.back().start, pauseAt);
  for (BYTE b : after) ASSERT_EQ(b, 0) << "silence after the pause";
}

// Before any control is touched, what the dialog shows is what plays: the list's
// "2/4" accents every second beat and the slider's position is the loudest peak.
TEST_F(MetrovaSonarixTest, AtStartTheSignatureAndVolumeShownAreTheOnesHeard) {
  m_dlg = std::make_unique<CCountingMetrovaDlg>();
  ASSERT_TRUE(m_dlg->Create(CMetrovaDlg::IDD));
  Pump();
  ASSERT_FALSE(m_dlg->m_metronome.IsEmpty()) << "the registered component was not created";
  WCHAR text[8] = {};
  ::GetWindowText(Item(CMetrovaDlg::kMeasureList), text, 8);
  ASSERT_EQ(std::u16string(text), u"2/4");
  const auto shownVolume = static_cast<int>(::SendMessage(Item(CMetrovaDlg::kVolumeSlider), TBM_GETPOS, 0, 0));

  ::SetFocus(Item(CMetrovaDlg::kPlayButton));
  Pump();
  Key(VK_SPACE, U' ');
  ASSERT_TRUE(s_bPlaying);
  PlayBlocks(50);
  Key(VK_SPACE, U' ');

  const auto clicks = FindClicks(m_played);
  ASSERT_GE(clicks.size(), 4u);
  int loudest = 0;
  for (const Click& c : clicks) loudest = std::max(loudest, c.peak);
  EXPECT_NEAR(loudest, shownVolume, 1);
  for (size_t k = 0; k < clicks.size(); ++k)
    EXPECT_EQ(clicks[k].peak > loudest * 3 / 4, k % 2 == 0) << "accent of beat " << k;
}

}  // namespace
