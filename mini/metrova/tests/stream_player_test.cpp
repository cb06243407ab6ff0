// The beat player with its own thread on the headless output device. The test
// advances the device's clock; the player's thread refills on the notifications;
// a stand-in owner renders counted samples.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "mini/metrova/StreamPlayer.h"
#include "platform/backend/audio_backend.h"
#include "platform/backend/headless/audio_headless.h"
#include "mini/metrova/tests/headless_sound.h"
#include "platform/base/msgqueue.h"

namespace headless = miniwin::backend::headless;

namespace {

constexpr DWORD kBlockFrames = 2205;

// Renders sample n as n % 30000 + 1 and remembers what happened to the player.
class CountingOwner : public CBeatPlayerOwner {
 public:
  void RenderBeat(SHORT* samples, ULONG count) override {
    for (ULONG i = 0; i < count; ++i) samples[i] = static_cast<SHORT>(next++ % 30000 + 1);
    ++renders;
  }

  std::atomic<ULONG> next{0};
  std::atomic<ULONG> renders{0};
};

// Waits, without a time limit of its own (the test's limit applies), until the
// owner has rendered `renders` times.
void WaitForRenders(const CountingOwner& owner, ULONG renders) {
  while (owner.renders.load() < renders) Sleep(1);
}

// A beat player whose thread the test can hold at its wake-up, as the OS holds a
// thread of a busy desktop off the CPU for 100 to 250 ms.
class CHeldPlayer : public CStreamPlayer {
 public:
  // The most-derived constructor starts the thread, once the object is whole.
  explicit CHeldPlayer(CBeatPlayerOwner* owner) : CStreamPlayer(&ForwardFill), m_owner(owner) { StartThread(); }
  ~CHeldPlayer() override {
    Let();
    EndThread();
    CloseHandle(m_let);
  }
  void FillSamples(SHORT* samples, ULONG count) override { m_owner->RenderBeat(samples, count); }
  void Hold() { ResetEvent(m_let); }
  void Let() { SetEvent(m_let); }

 protected:
  void OnWake() override { WaitForSingleObject(m_let, INFINITE); }

 private:
  CBeatPlayerOwner* m_owner;
  HANDLE m_let = CreateEvent(nullptr, TRUE, TRUE, nullptr);
};

// Waits up to five seconds for `done`.
template <class F>
bool WaitUntil(F done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    Sleep(1);
  }
  return done();
}

class StreamPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseHeadlessSoundDevice();
  }
  void TearDown() override { headless::Reset(); }

  CountingOwner m_owner;
};

TEST_F(StreamPlayerTest, PlaysTheRenderedSamplesWithoutAGapAcrossManyRefills) {
  CBeatPlayer player(&m_owner);
  CBlockWriter* writer = player.WaitForWriter();
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(player.StartupResult(), S_OK);
  ASSERT_EQ(writer->Rewind(), S_OK);
  ASSERT_EQ(player.Play(), S_OK);
  // Three times round the buffer, one block at a time, letting the thread refill.
  for (ULONG block = 1; block <= 30; ++block) {
    headless::Advance(kBlockFrames);
    WaitForRenders(m_owner, 1 + block);
  }
  auto played = TakePlayedLeft();
  ASSERT_EQ(played.size(), 30 * kBlockFrames);
  for (size_t i = 0; i < played.size(); ++i)
    ASSERT_EQ(played[i], static_cast<SHORT>(i % 30000 + 1)) << "sample " << i;

  EXPECT_EQ(player.Stop(), S_OK);
  EXPECT_EQ(player.Stop(), E_FAIL) << "Stop on a buffer that is not playing";
  headless::Advance(10);
  EXPECT_EQ(TakePlayedLeft(), std::vector<SHORT>(10, 0));
}

TEST_F(StreamPlayerTest, StartUpWithoutAnOutputDeviceIsReportedAndNobodyWaits) {
  headless::SetDevicePresent(false, false);
  CBeatPlayer player(&m_owner);
  EXPECT_EQ(player.WaitForWriter(), nullptr);
  EXPECT_EQ(player.StartupResult(), DSERR_NODRIVER);
  EXPECT_EQ(player.Play(), DSERR_NODRIVER);
  EXPECT_EQ(player.Stop(), E_FAIL);
  EXPECT_EQ(m_owner.renders.load(), 0u);
}

TEST_F(StreamPlayerTest, QuitEndsTheLoopWithOtherMessagesQueued) {
  CBeatPlayer player(&m_owner);
  ASSERT_NE(player.WaitForWriter(), nullptr);
  for (UINT m = 0; m < 3; ++m) ASSERT_TRUE(player.PostThreadMessage(WM_USER + m, 0, 0));
  ASSERT_TRUE(player.PostThreadMessage(WM_QUIT, 0, 0));
  EXPECT_EQ(WaitForSingleObject(player.m_hThread, INFINITE), WAIT_OBJECT_0);
  DWORD code = STILL_ACTIVE;
  ASSERT_TRUE(GetExitCodeThread(player.m_hThread, &code));
  EXPECT_EQ(code, 0u);
}

TEST_F(StreamPlayerTest, EndsCleanlyWithANotificationPending) {
  auto* player = new CBeatPlayer(&m_owner);
  CBlockWriter* writer = player->WaitForWriter();
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(writer->Rewind(), S_OK);
  ASSERT_EQ(player->Play(), S_OK);
  // Notifications fire while the thread may be waiting, refilling, or not yet
  // awake; the player is deleted in the middle of them.
  for (int i = 0; i < 3; ++i) headless::Advance(kBlockFrames);
  delete player;
  EXPECT_EQ(headless::OpenStreams(false), 0u) << "the device was released";
  EXPECT_EQ(s_hNotifyEvent, nullptr);
  const ULONG renders = m_owner.renders.load();
  headless::Advance(4 * kBlockFrames);
  EXPECT_EQ(m_owner.renders.load(), renders) << "nothing renders after the player is gone";
}

// The owner ends the thread before it releases what the player renders with: no
// notification reaches the owner afterwards, though the player object lives on.
TEST_F(StreamPlayerTest, EndThreadStopsRenderingBeforeThePlayerIsDeleted) {
  CBeatPlayer player(&m_owner);
  CBlockWriter* writer = player.WaitForWriter();
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(writer->Rewind(), S_OK);
  ASSERT_EQ(player.Play(), S_OK);
  headless::Advance(kBlockFrames);
  WaitForRenders(m_owner, 2);
  player.EndThread();
  const ULONG renders = m_owner.renders.load();
  for (int i = 0; i < 4; ++i) headless::Advance(kBlockFrames);
  Sleep(20);
  EXPECT_EQ(m_owner.renders.load(), renders);
  EXPECT_EQ(player.Stop(), S_OK) << "the buffer can still be stopped";
  player.EndThread();  // a second call does nothing
}

TEST_F(StreamPlayerTest, BeatComesBackWhenTheOutputDeviceReturns) {
  CBeatPlayer player(&m_owner);
  CBlockWriter* writer = player.WaitForWriter();
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(writer->Rewind(), S_OK);
  ASSERT_EQ(player.Play(), S_OK);
  headless::Advance(kBlockFrames);
  WaitForRenders(m_owner, 2);

  headless::SetDevicePresent(false, false);  // headphones out
  Sleep(3 * CStreamPlayer::kLostRetryMs);    // the thread keeps trying meanwhile
  EXPECT_EQ(player.Stop(), S_OK) << "Stop is not held up by the lost device";
  ASSERT_EQ(player.Play(), DSERR_BUFFERLOST);
  headless::SetDevicePresent(false, true);  // and back in
  const ULONG before = m_owner.renders.load();
  ASSERT_EQ(player.Play(), S_OK);
  WaitForRenders(m_owner, before + 1);  // restored and refilled whole
  TakePlayedLeft();
  headless::Advance(kBlockFrames);
  WaitForRenders(m_owner, before + 2);
  EXPECT_NE(TakePlayedLeft(), std::vector<SHORT>(kBlockFrames, 0)) << "sound again";
}

// The player's thread is held off while the device plays on for 100, 150, 250 ms
// and for a stretch that is not a whole number of blocks; each time, once it runs
// again, it refills every block played meanwhile. What the device plays is the
// owner's stream with every sample at its own frame: the stall cannot be heard.
TEST_F(StreamPlayerTest, ThreadHeldOffTheCpuForUpToAQuarterSecondCannotBeHeard) {
  CHeldPlayer player(&m_owner);
  CBlockWriter* writer = player.WaitForWriter();
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(writer->Rewind(), S_OK);
  ASSERT_EQ(player.Play(), S_OK);
  TakePlayedLeft();
  ULONG frame = 0;
  for (DWORD stall : {2 * kBlockFrames, 3 * kBlockFrames, 5 * kBlockFrames, kBlockFrames, 4 * kBlockFrames + 300,
                      5 * kBlockFrames, kBlockFrames / 2}) {
    player.Hold();
    headless::Advance(stall);
    frame += stall;
    player.Let();
    const ULONG due = (frame / kBlockFrames + 10) * kBlockFrames;  // the lead past the block now playing
    ASSERT_TRUE(WaitUntil([&] { return m_owner.next.load() >= due; })) << "refilled after a " << stall << "-frame stall";
  }
  const auto played = TakePlayedLeft();
  ASSERT_EQ(played.size(), frame);
  for (ULONG i = 0; i < frame; ++i)
    ASSERT_EQ(played[i], static_cast<SHORT>(i % 30000 + 1)) << "frame " << i;
  EXPECT_EQ(writer->m_nOverruns, 0u);
}

// Play pressed while the device is away: the start is kept, and the beat is heard
// once the device is back, without the button being pressed again.
TEST_F(StreamPlayerTest, PlayPressedWhileTheDeviceIsAwayStartsWhenItReturns) {
  CBeatPlayer player(&m_owner);
  CBlockWriter* writer = player.WaitForWriter();
  ASSERT_NE(writer, nullptr);
  headless::SetDevicePresent(false, false);
  writer->Rewind();
  EXPECT_EQ(player.Play(), DSERR_BUFFERLOST);
  Sleep(3 * CStreamPlayer::kLostRetryMs);
  headless::SetDevicePresent(false, true);
  ASSERT_TRUE(WaitUntil([&] { return writer->IsPlaying(); })) << "started by the thread's retry";
  TakePlayedLeft();
  headless::Advance(kBlockFrames);
  EXPECT_NE(TakePlayedLeft(), std::vector<SHORT>(kBlockFrames, 0)) << "sound";
}

TEST_F(StreamPlayerTest, ThreadEndsWhileTheDeviceIsAway) {
  auto* player = new CBeatPlayer(&m_owner);
  CBlockWriter* writer = player->WaitForWriter();
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(writer->Rewind(), S_OK);
  ASSERT_EQ(player->Play(), S_OK);
  headless::SetDevicePresent(false, false);
  Sleep(CStreamPlayer::kLostRetryMs / 2);
  delete player;  // returns although the device never comes back
  SUCCEED();
}

}  // namespace
