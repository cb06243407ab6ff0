// The analysis cycle from a captured block to the display's reading, its handling
// of silence, missing parts and component errors, and halting the worker.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "mini/tonaro/AnalysisWorker.h"
#include "mini/tonaro/tests/fake_sonarix.h"
#include "platform/backend/headless/video_headless.h"

namespace {

using tonarotest::FakeDominantFrequency;
using tonarotest::FakeMapFrequencyTo;

class CReadingOnly : public CMouseRelayWnd {
 public:
  void Reset() override {
    ++resets;
    SetReading(u"", u"-", 0);
  }
  int resets = 0;
};

// A capture source that hands out a fixed byte count per read.
class FixedInput : public CAudioInput {
 public:
  explicit FixedInput(ULONG give) : give_(give) {}
  HRESULT Stop() override { return 0; }
  HRESULT Start() override { return 0; }
  ULONG Read(void* dest, ULONG count) override {
    ULONG n = give_ < count ? give_ : count;
    std::memset(dest, 0x11, n);
    return n;
  }

 private:
  ULONG give_;
};

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dominant.AttachDispatch(&fakeDominant, FALSE);
    mapper.AttachDispatch(&fakeMapper, FALSE);
  }
  void Cycle(CAudioInput* input) { AnalyzeNewestBlock(dominant, mapper, input, samples, sizeof samples, &display); }

  FakeDominantFrequency fakeDominant;
  FakeMapFrequencyTo fakeMapper;
  CDominantFrequency dominant;
  CMapFrequencyTo mapper;
  CReadingOnly display;
  FixedInput input{64};
  BYTE samples[64] = {};
};

TEST_F(WorkerTest, FrequenciesAreMappedFromTheSilenceThresholdOn) {
  struct Case {
    float hertz;
    const char16_t* shown;  // the frequency text, or null when the display was reset
  };
  const Case cases[] = {{13.5f, u"14"}, {13.49f, nullptr}, {440.4f, u"440"}, {440.6f, u"441"},
                        {0.0f, nullptr}, {std::nanf(""), nullptr}, {4186.0f, u"4186"}};
  for (const Case& c : cases) {
    fakeDominant.frequency = c.hertz;
    fakeMapper.note = u"A";
    fakeMapper.cents = 4.0f;
    display.resets = 0;
    Cycle(&input);
    if (c.shown) {
      EXPECT_EQ(display.resets, 0) << c.hertz;
      EXPECT_EQ(display.m_strFrequency, c.shown) << c.hertz;
      EXPECT_EQ(display.m_strNote, u"A");
      EXPECT_FLOAT_EQ(display.m_fDeviation, 4.0f);
    } else {
      EXPECT_EQ(display.resets, 1) << c.hertz;
      EXPECT_EQ(display.m_strNote, u"-");
      EXPECT_EQ(display.m_strFrequency, u"");
    }
  }
}

TEST_F(WorkerTest, NoCaptureOrAnEmptyReadLooksLikeSilence) {
  Cycle(nullptr);
  EXPECT_EQ(display.resets, 1);
  FixedInput stalled(0);
  Cycle(&stalled);
  EXPECT_EQ(display.resets, 2);
  EXPECT_EQ(fakeDominant.analyzed, 0);
  // A short read still counts as a block.
  FixedInput shortRead(10);
  Cycle(&shortRead);
  EXPECT_EQ(fakeDominant.analyzed, 1);
  EXPECT_EQ(display.m_strFrequency, u"440");
  // No sample buffer: nothing at all happens.
  int resets = display.resets;
  AnalyzeNewestBlock(dominant, mapper, &input, nullptr, 64, &display);
  EXPECT_EQ(display.resets, resets);
  EXPECT_EQ(fakeDominant.analyzed, 1);
}

TEST_F(WorkerTest, WithoutAMapperTheFrequencyIsShownWithoutANote) {
  CMapFrequencyTo none;
  fakeDominant.frequency = 97.9f;
  AnalyzeNewestBlock(dominant, none, &input, samples, sizeof samples, &display);
  EXPECT_EQ(display.m_strFrequency, u"98");
  EXPECT_EQ(display.m_strNote, u"");
  EXPECT_FLOAT_EQ(display.m_fDeviation, 0.0f);
}

TEST_F(WorkerTest, ANullNoteLeavesTheReadingAsItWas) {
  Cycle(&input);
  fakeMapper.nullNote = true;
  fakeDominant.frequency = 300.0f;
  Cycle(&input);
  EXPECT_EQ(display.m_strFrequency, u"440");
}

TEST_F(WorkerTest, AComponentErrorResetsTheDisplayAndTheNextCycleGoesOn) {
  Cycle(&input);
  ASSERT_EQ(display.m_strNote, u"A");
  fakeDominant.fail = true;
  EXPECT_NO_THROW(Cycle(&input));
  EXPECT_EQ(display.resets, 1);
  EXPECT_EQ(display.m_strNote, u"-");
  fakeDominant.fail = false;
  fakeMapper.fail = true;
  EXPECT_NO_THROW(Cycle(&input));
  EXPECT_EQ(display.resets, 2);
  fakeMapper.fail = false;
  Cycle(&input);
  EXPECT_EQ(display.m_strNote, u"A");
}

TEST(WorkerLoop, RunsACycleEveryPeriodUntilStopped) {
  CWorkerStop stop;
  std::atomic<int> cycles{0};
  std::thread t([&] { RunAnalysisLoop(stop, [&] { ++cycles; }); });
  while (cycles < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop.Request();
  t.join();
  int after = cycles;
  EXPECT_GE(after, 2);
  // A stop requested before the loop starts runs no cycle at all.
  RunAnalysisLoop(stop, [&] { ++cycles; });
  EXPECT_EQ(cycles, after);
}

struct HaltContext {
  CWorkerStop* stop;
  HWND target;
  std::atomic<int> sends{0};
};

UINT SendingWorker(LPVOID p) {
  auto* c = static_cast<HaltContext*>(p);
  // Like the display's Reset: requests to a window of the halting thread.
  RunAnalysisLoop(*c->stop, [c] {
    for (int i = 0; i < 20; ++i) {
      ::SendMessage(c->target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x"));
      ++c->sends;
    }
  });
  return 0;
}

// The window thread halts the worker while the worker waits on it inside a send;
// neither waits for the other for ever, whatever the timing.
TEST(WorkerHalt, NeverDeadlocksWithAWorkerSendingToTheHaltingThread) {
  miniwin::backend::UseHeadlessVideo();
  CWnd target;
  ASSERT_TRUE(target.CreateEx(0, nullptr, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  std::mt19937 random(7);
  for (int round = 0; round < 100; ++round) {
    CWorkerStop stop;
    HaltContext context{&stop, target.m_hWnd};
    CWinThread* worker = AfxBeginThread(SendingWorker, &context, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(worker, nullptr);
    if (round % 10 != 0) worker->ResumeThread();  // every tenth never runs before the halt
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    HaltWorker(worker, stop);
    EXPECT_EQ(worker, nullptr);
  }
  target.DestroyWindow();
}

}  // namespace
