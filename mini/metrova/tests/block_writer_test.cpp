// The block writer on a real half-second buffer of the headless output device,
// with a fill function that counts samples, so that every block shows which
// samples went where. The notifications are handled on the test's thread.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mini/metrova/BufferSet.h"
#include "platform/backend/audio_backend.h"
#include "platform/backend/headless/audio_headless.h"
#include "mini/metrova/tests/headless_sound.h"
#include "platform/base/winbase.h"

namespace headless = miniwin::backend::headless;

namespace {

constexpr ULONG kBufferBytes = 44100;
constexpr ULONG kBlockBytes = 4410;
constexpr DWORD kBlockFrames = kBlockBytes / 2;

// Sample n of the source is n % 30000 + 1, so silence (0) never looks like a sample.
// A "setting" of the source turns its samples negative from where it is written.
struct Counter {
  ULONG next = 0;
  ULONG calls = 0;
  SHORT sign = 1;
  static void Fill(SHORT* samples, ULONG count, void* user) {
    auto* self = static_cast<Counter*>(user);
    ++self->calls;
    for (ULONG i = 0; i < count; ++i) samples[i] = static_cast<SHORT>(self->sign * (self->next++ % 30000 + 1));
  }
  static bool TakeBack(ULONG count, void* user) {
    auto* self = static_cast<Counter*>(user);
    if (count > self->next) return false;
    self->next -= count;
    return true;
  }
};
SHORT SampleOf(ULONG n) { return static_cast<SHORT>(n % 30000 + 1); }

class BlockWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseHeadlessSoundDevice();
    ASSERT_EQ(DirectSoundCreate(nullptr, &m_ds, nullptr), DS_OK);
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = 88200;
    DSBUFFERDESC desc;
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
    desc.dwBufferBytes = kBufferBytes;
    desc.lpwfxFormat = &f;
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(m_ds->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    m_buffer = buffer;
    m_writer = new CBlockWriter(buffer, kBufferBytes, &Counter::Fill, kBlockBytes, &m_counter);
  }
  void TearDown() override {
    delete m_writer;
    m_ds->Release();
    headless::Reset();
  }

  std::vector<SHORT> Contents() {
    void* p;
    DWORD n;
    EXPECT_EQ(m_buffer->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    auto* s = static_cast<SHORT*>(p);
    std::vector<SHORT> out(s, s + n / 2);
    m_buffer->Unlock(p, n, nullptr, 0);
    return out;
  }
  // The samples source numbers first .. first + count - 1, in order.
  static bool Holds(const std::vector<SHORT>& v, size_t at, ULONG first, ULONG count) {
    for (ULONG i = 0; i < count; ++i)
      if (v[at + i] != SampleOf(first + i)) return false;
    return true;
  }
  void Start() {
    ASSERT_EQ(m_writer->Rewind(), S_OK);
    ASSERT_EQ(m_writer->Play(0, DSBPLAY_LOOPING), S_OK);
  }

  Counter m_counter;
  IDirectSound* m_ds = nullptr;
  IDirectSoundBuffer* m_buffer = nullptr;
  CBlockWriter* m_writer = nullptr;
};

TEST_F(BlockWriterTest, EachRefillWritesTheBlockJustPlayedWithTheSamplesThatFollow) {
  Start();
  EXPECT_EQ(m_counter.next, 22050u) << "Rewind renders the whole buffer";
  EXPECT_TRUE(Holds(Contents(), 0, 0, 22050));
  for (ULONG i = 0; i < 11; ++i) {
    const ULONG block = i % 10;
    headless::Advance(kBlockFrames);
    EXPECT_EQ(m_writer->m_nNextWrite, block * kBlockBytes);
    ASSERT_EQ(m_writer->HandleNotification(), S_OK) << "refill " << i + 1;
    auto v = Contents();
    EXPECT_TRUE(Holds(v, block * kBlockFrames, 22050 + i * kBlockFrames, kBlockFrames)) << "refill " << i + 1;
  }
  // Refill 1 wrote bytes 0..4409, refill 10 bytes 39690..44099, refill 11 bytes 0..4409 again.
  EXPECT_EQ(m_writer->m_nNextWrite, kBlockBytes);
  EXPECT_EQ(m_counter.next, 22050u + 11 * kBlockFrames);
}

TEST_F(BlockWriterTest, StartingAgainAfterAStopBeginsAtBlockZero) {
  Start();
  for (int i = 0; i < 3; ++i) {
    headless::Advance(kBlockFrames);
    ASSERT_EQ(m_writer->HandleNotification(), S_OK);
  }
  ASSERT_EQ(m_writer->Stop(), S_OK);
  EXPECT_FALSE(m_writer->IsPlaying());
  EXPECT_EQ(m_writer->m_nNextWrite, 3 * kBlockBytes) << "Stop leaves the write offset";

  const ULONG before = m_counter.next;
  Start();
  EXPECT_EQ(m_writer->m_nNextWrite, 0u);
  EXPECT_TRUE(Holds(Contents(), 0, before, 22050));
  headless::Advance(kBlockFrames);
  ASSERT_EQ(m_writer->HandleNotification(), S_OK);
  EXPECT_TRUE(Holds(Contents(), 0, before + 22050, kBlockFrames)) << "block 0 is refilled first";
}

TEST_F(BlockWriterTest, NotificationThatIsNoLongerDueWritesNothing) {
  Start();
  headless::Advance(kBlockFrames + 10);
  ASSERT_EQ(m_writer->Stop(), S_OK);
  // The notification for block 0 was signalled, but its thread only gets to it now.
  EXPECT_EQ(m_writer->HandleNotification(), S_FALSE) << "the buffer is stopped";
  ASSERT_EQ(m_writer->Rewind(), S_OK);
  EXPECT_EQ(m_writer->HandleNotification(), S_FALSE) << "rewound, not yet playing";
  ASSERT_EQ(m_writer->Play(0, DSBPLAY_LOOPING), S_OK);
  headless::Advance(100);
  EXPECT_EQ(m_writer->HandleNotification(), S_FALSE) << "block 0 is still being played";
  const ULONG rendered = m_counter.next;
  EXPECT_TRUE(Holds(Contents(), 0, rendered - 22050, 22050)) << "the fresh fill is intact";
  headless::Advance(kBlockFrames - 100);
  EXPECT_EQ(m_writer->HandleNotification(), S_OK);
  EXPECT_EQ(m_writer->m_nNextWrite, kBlockBytes);
}

// The device's clock runs on by one, two, three blocks, a stretch that is not a
// whole number of blocks, and past the whole buffer, between two wake-ups of the
// writer. Sample n of the source belongs at frame n of what the device plays: every
// frame played holds its own sample, or silence where the writer was held up for
// longer than its lead and could not have known in time. Nothing is heard twice
// and nothing out of its place on the grid.
TEST_F(BlockWriterTest, LateWakeUpsRefillEveryBlockLeftAndKeepTheGrid) {
  struct Jump {
    DWORD frames;
    bool beyondLead;  // longer than the 450 ms the writer renders ahead
  };
  const Jump jumps[] = {
      {kBlockFrames, false},         {2 * kBlockFrames, false},     {3 * kBlockFrames, false},
      {7 * kBlockFrames / 2, false}, {kBlockFrames / 3, false},     {9 * kBlockFrames - 500, false},
      {12 * kBlockFrames, true},     {2 * kBlockFrames, false},     {25 * kBlockFrames + 77, true},
      {kBlockFrames, false},         {kBlockFrames, false},         {10 * kBlockFrames, true},
      {kBlockFrames, false},
  };
  Start();
  headless::TakePlayed();
  ULONG frame = 0;
  ULONG silent = 0;
  bool afterOverrun = false;
  for (const Jump& jump : jumps) {
    headless::Advance(jump.frames);
    const auto played = TakePlayedLeft();
    ASSERT_EQ(played.size(), jump.frames);
    ULONG silentHere = 0;
    for (ULONG i = 0; i < played.size(); ++i) {
      if (played[i] == 0) {
        ++silentHere;
        continue;
      }
      ASSERT_EQ(played[i], SampleOf(frame + i)) << "frame " << frame + i << " of a " << jump.frames << "-frame jump";
    }
    // Beyond the lead, the silence starts where the writer's samples ran out and
    // lasts until the end of the block in which the writer woke (the block being
    // played is never written): no more than the jump less the lead, and at most
    // a block into the next jump. Otherwise there is no silence at all.
    if (jump.beyondLead) {
      EXPECT_LE(silentHere, jump.frames - 9 * kBlockFrames);
    } else {
      EXPECT_LE(silentHere, afterOverrun ? kBlockFrames : 0u) << "a jump of " << jump.frames << " frames";
    }
    afterOverrun = jump.beyondLead;
    silent += silentHere;
    frame += jump.frames;
    ASSERT_TRUE(SUCCEEDED(m_writer->HandleNotification()));
  }
  EXPECT_GT(silent, 0u);
  EXPECT_EQ(m_writer->m_nOverruns, 3u);
  // Rendered: what was played, the samples skipped in the silences, and the lead
  // ahead of the block being played now.
  const ULONG current = frame / kBlockFrames * kBlockFrames;
  EXPECT_EQ(m_counter.next, current + 22050);
}

// A setting changed while playing is heard from the block after the one being
// played, not a whole lead later: the device plays the old samples up to the end
// of that block and then the new ones, each at its own frame, with nothing lost,
// repeated or silent at the seam. A source that cannot take back keeps its lead.
TEST_F(BlockWriterTest, RetakeRendersEverythingAfterTheBlockBeingPlayedAgain) {
  EXPECT_EQ(m_writer->Retake(), S_FALSE) << "no take-back: nothing is rendered again";
  m_writer->m_pfnTakeBack = &Counter::TakeBack;
  EXPECT_EQ(m_writer->Retake(), S_FALSE) << "not playing";
  Start();
  headless::TakePlayed();
  const DWORD at = 5 * kBlockFrames / 2;  // inside block 2
  headless::Advance(at);
  ASSERT_EQ(m_writer->HandleNotification(), S_OK);
  m_counter.sign = -1;
  ASSERT_EQ(m_writer->Retake(), S_OK);
  EXPECT_EQ(m_counter.next, 12 * kBlockFrames) << "the lead is rendered again, no further";

  headless::Advance(4 * kBlockFrames);
  std::vector<SHORT> played = TakePlayedLeft();
  ASSERT_EQ(played.size(), at + 4 * kBlockFrames);
  for (ULONG f = 0; f < played.size(); ++f) {
    const int expected = f < 3 * kBlockFrames ? SampleOf(f) : -SampleOf(f);
    ASSERT_EQ(played[f], expected) << "frame " << f;
  }
  // The refills after a retake go on from where it left off.
  ASSERT_EQ(m_writer->HandleNotification(), S_OK);
  EXPECT_EQ(m_counter.next, 16 * kBlockFrames);

  m_writer->m_pfnTakeBack = [](ULONG, void*) { return false; };
  m_counter.sign = 1;
  EXPECT_EQ(m_writer->Retake(), S_FALSE);
  headless::Advance(kBlockFrames);
  played = TakePlayedLeft();
  for (ULONG i = 0; i < played.size(); ++i) ASSERT_LT(played[i], 0) << "the old lead plays on";
}

TEST_F(BlockWriterTest, DeviceReturningWhilePlayingResumesInOrderFromAFreshFill) {
  Start();
  for (int i = 0; i < 3; ++i) {
    headless::Advance(kBlockFrames);
    ASSERT_EQ(m_writer->HandleNotification(), S_OK);
  }
  headless::Advance(kBlockFrames / 2);
  headless::SetDevicePresent(false, false);
  EXPECT_EQ(m_writer->HandleNotification(), DSERR_BUFFERLOST) << "the device is still away";
  headless::SetDevicePresent(false, true);
  headless::TakePlayed();
  const ULONG next = m_counter.next;
  ASSERT_EQ(m_writer->HandleNotification(), S_OK);
  EXPECT_TRUE(m_writer->IsPlaying());
  EXPECT_EQ(m_writer->m_nNextWrite, 0u);
  EXPECT_TRUE(Holds(Contents(), 0, next, 22050)) << "filled whole, from its first byte";
  // What is heard from the return on is the source's stream in order, from the
  // first sample it rendered after the return: no stretch played ahead of its
  // time, none again, and the beat's spacing kept from here on.
  for (int i = 0; i < 25; ++i) {
    headless::Advance(kBlockFrames);
    ASSERT_TRUE(SUCCEEDED(m_writer->HandleNotification()));
  }
  const auto played = TakePlayedLeft();
  ASSERT_EQ(played.size(), 25 * kBlockFrames);
  for (ULONG i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], SampleOf(next + i)) << "frame " << i;
}

TEST_F(BlockWriterTest, PlayWhileTheDeviceIsAwayStartsWhenItReturns) {
  ASSERT_EQ(m_writer->Rewind(), S_OK);
  headless::SetDevicePresent(false, false);
  EXPECT_EQ(m_writer->Play(0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
  EXPECT_TRUE(m_writer->IsStartPending());
  EXPECT_EQ(m_writer->HandleNotification(), DSERR_BUFFERLOST);
  headless::SetDevicePresent(false, true);
  const ULONG next = m_counter.next;
  ASSERT_EQ(m_writer->HandleNotification(), S_OK) << "the streaming thread's retry";
  EXPECT_TRUE(m_writer->IsPlaying()) << "started without a second Play";
  EXPECT_FALSE(m_writer->IsStartPending());
  headless::TakePlayed();
  headless::Advance(kBlockFrames);
  const auto played = TakePlayedLeft();
  ASSERT_EQ(played.size(), kBlockFrames);
  for (ULONG i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], SampleOf(next + i));

  // A Stop while the device is away cancels the start.
  ASSERT_EQ(m_writer->Stop(), S_OK);
  headless::SetDevicePresent(false, false);
  EXPECT_EQ(m_writer->Play(0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
  ASSERT_EQ(m_writer->Stop(), S_OK);
  EXPECT_FALSE(m_writer->IsStartPending());
  headless::SetDevicePresent(false, true);
  EXPECT_EQ(m_writer->HandleNotification(), S_FALSE);
  EXPECT_FALSE(m_writer->IsPlaying());
}

TEST_F(BlockWriterTest, PlayRestoresALostBufferFirst) {
  ASSERT_EQ(m_writer->Rewind(), S_OK);
  headless::SetDevicePresent(false, false);
  headless::SetDevicePresent(false, true);
  bool restored = false;
  const ULONG before = m_counter.next;
  ASSERT_EQ(m_writer->Play(0, DSBPLAY_LOOPING), S_OK);
  EXPECT_EQ(m_counter.next, before + 22050) << "refilled whole on restoring";
  EXPECT_TRUE(m_writer->IsPlaying());
  EXPECT_EQ(m_writer->RestoreIfLost(m_buffer, &restored), S_FALSE);
  EXPECT_FALSE(restored);
}

TEST_F(BlockWriterTest, WrappedBlockIsRefusedWithoutWriting) {
  m_writer->m_nBlockBytes = 4000;  // does not divide the buffer: block 11 would wrap
  Start();
  HRESULT hr = S_OK;
  ULONG before = 0;
  for (int i = 0; i < 15 && hr != E_UNEXPECTED; ++i) {
    headless::Advance(2000);
    before = m_counter.next;
    hr = m_writer->HandleNotification();
  }
  ASSERT_EQ(hr, E_UNEXPECTED);
  EXPECT_EQ(m_counter.next, before) << "nothing rendered for the wrapped block";
}

TEST(BufferSetTest, NoArrayOrNoBufferIsReportedNotInitialised) {
  Counter counter;
  CBlockWriter writer(nullptr, kBufferBytes, &Counter::Fill, kBlockBytes, &counter);
  EXPECT_EQ(writer.Rewind(), CO_E_NOTINITIALIZED);
  EXPECT_EQ(writer.FillWhole(nullptr), CO_E_NOTINITIALIZED);
  EXPECT_EQ(writer.RestoreIfLost(nullptr), CO_E_NOTINITIALIZED);
  EXPECT_EQ(writer.Play(0, DSBPLAY_LOOPING), E_FAIL) << "no buffer to play";
  EXPECT_FALSE(writer.IsPlaying());
  EXPECT_EQ(counter.calls, 0u);
}

}  // namespace
