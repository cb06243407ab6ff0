// Secondary buffers on the headless output device: mixing, positions,
// notifications, stopping, losing and restoring the device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "platform/backend/audio_backend.h"
#include "platform/backend/headless/audio_headless.h"
#include "platform/base/winbase.h"
#include "platform/dsound/dsound.h"
#include "platform/dsound/dsound_testing.h"

namespace headless = miniwin::backend::headless;

namespace {

// Same format as the capture tests with a selectable rate; the byte rate is two bytes per frame
// times the rate.
WAVEFORMATEX Mono16(DWORD rate = 44100) {
  WAVEFORMATEX f;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 2;
  f.nAvgBytesPerSec = rate * 2;
  return f;
}

// Left channel of what the device played, as 16-bit samples.
std::vector<SHORT> PlayedLeft() {
  // The headless device plays stereo 16-bit frames, four bytes each. Taking the played bytes
  // empties them, so each call sees only the frames since the previous call. A trailing partial
  // frame is ignored.
  auto bytes = headless::TakePlayed();
  std::vector<SHORT> out;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    SHORT l, r;
    std::memcpy(&l, &bytes[i], 2);
    std::memcpy(&r, &bytes[i + 2], 2);
    EXPECT_EQ(l, r) << "a mono buffer sounds the same on both channels";
    out.push_back(l);
  }
  return out;
}

// Polls with a zero timeout. The events made here are auto-reset, so a true result also consumes
// the signal, and the next check is false until the event fires again.
bool Signalled(HANDLE ev) { return WaitForSingleObject(ev, 0) == WAIT_OBJECT_0; }

class OutputTest : public ::testing::Test {
 protected:
  // Output tests run at priority level on a reset backend. The headless device is advanced one
  // frame at a time through headless::Advance.
  void SetUp() override {
    miniwin::backend::UseHeadlessAudio();
    headless::Reset();
    headless::SetPeriodFrames(1);
    ASSERT_EQ(DirectSoundCreate(nullptr, &m_ds, nullptr), DS_OK);
    ASSERT_EQ(m_ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  }
  void TearDown() override {
    if (m_buf) m_buf->Release();
    if (m_ds) m_ds->Release();
    // Drains whatever was played so it does not reach the next test.
    headless::TakePlayed();
  }

  // A buffer of `samples` mono samples holding 1, 2, 3, ...
  void MakeBuffer(DWORD samples, DWORD flags = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2,
                  DWORD rate = 44100) {
    // The samples count 1, 2, 3, ..., so a played value v comes from byte offset 2·(v − 1). By
    // default the buffer accepts position notifications and uses GetCurrentPosition2 positions.
    WAVEFORMATEX f = Mono16(rate);
    DSBUFFERDESC desc;
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags;
    desc.dwBufferBytes = samples * 2;
    desc.lpwfxFormat = &f;
    ASSERT_EQ(m_ds->CreateSoundBuffer(&desc, &m_buf, nullptr), DS_OK);
    void* p;
    DWORD n;
    ASSERT_EQ(m_buf->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    // The whole-buffer lock must return exactly the requested size, with no rounding or second
    // region.
    ASSERT_EQ(n, samples * 2);
    auto* s = static_cast<SHORT*>(p);
    for (DWORD i = 0; i < samples; ++i) s[i] = static_cast<SHORT>(i + 1);
    ASSERT_EQ(m_buf->Unlock(p, n, nullptr, 0), DS_OK);
  }

  HANDLE SetNotify(std::vector<DWORD> offsets) {
    // One auto-reset event serves every offset in the list; it is kept in m_events.
    HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    IDirectSoundNotify* notify = nullptr;
    EXPECT_EQ(m_buf->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    std::vector<DSBPOSITIONNOTIFY> list;
    for (DWORD o : offsets) list.push_back({o, ev});
    EXPECT_EQ(notify->SetNotificationPositions(static_cast<DWORD>(list.size()), list.data()), DS_OK);
    notify->Release();
    m_events.push_back(ev);
    return ev;
  }

  DWORD Status() {
    DWORD s = 0;
    EXPECT_EQ(m_buf->GetStatus(&s), DS_OK);
    return s;
  }
  DWORD PlayPos() {
    DWORD play = 0, write = 0;
    EXPECT_EQ(m_buf->GetCurrentPosition(&play, &write), DS_OK);
    return play;
  }

  IDirectSound* m_ds = nullptr;
  IDirectSoundBuffer* m_buf = nullptr;
  std::vector<HANDLE> m_events;
};

// An 8-sample buffer played in a loop for 11 frames gives 1..8, then 1..3. The next frame to play
// is sample 4, at byte 6.
TEST_F(OutputTest, LoopingPlaybackWrapsAndStopKeepsThePosition) {
  MakeBuffer(8);
  headless::Advance(3);
  EXPECT_EQ(PlayedLeft(), std::vector<SHORT>(3, 0)) << "silence before Play";
  ASSERT_EQ(m_buf->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(Status(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  headless::Advance(11);
  EXPECT_EQ(PlayedLeft(), (std::vector<SHORT>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3}));
  EXPECT_EQ(PlayPos(), 6u);
  ASSERT_EQ(m_buf->Stop(), DS_OK);
  EXPECT_EQ(Status(), 0u);
  headless::Advance(2);
  EXPECT_EQ(PlayedLeft(), (std::vector<SHORT>{0, 0}));
  EXPECT_EQ(PlayPos(), 6u) << "Stop leaves the position where it was";
  // Play after Stop resumes from byte 6, giving samples 4 and 5, not 1.
  ASSERT_EQ(m_buf->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  headless::Advance(2);
  EXPECT_EQ(PlayedLeft(), (std::vector<SHORT>{4, 5}));
  // Moving the position while playing takes effect on the very next frame.
  ASSERT_EQ(m_buf->SetCurrentPosition(0), DS_OK);
  headless::Advance(1);
  EXPECT_EQ(PlayedLeft(), (std::vector<SHORT>{1}));
}

// A 4-sample buffer played once is followed by silence. Reaching the end both stops it (status 0)
// and signals the DSBPN_OFFSETSTOP event.
TEST_F(OutputTest, PlayingOnceStopsAtTheEndAndSignalsTheStopPosition) {
  MakeBuffer(4);
  HANDLE stop = SetNotify({DSBPN_OFFSETSTOP});
  ASSERT_EQ(m_buf->Play(0, 0, 0), DS_OK);
  headless::Advance(6);
  EXPECT_EQ(PlayedLeft(), (std::vector<SHORT>{1, 2, 3, 4, 0, 0}));
  EXPECT_EQ(Status(), 0u);
  EXPECT_TRUE(Signalled(stop));
}

// 10 samples take 20 bytes. Offsets 9 and 19 are the last bytes of the two halves, so the event
// fires only once the frame holding that byte has been played.
TEST_F(OutputTest, NotificationFiresWhenThePositionPassesTheLastByteOfABlock) {
  MakeBuffer(10);
  // Last bytes of the two 5-sample blocks.
  HANDLE ev = SetNotify({9, 19});
  ASSERT_EQ(m_buf->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  headless::Advance(4);
  EXPECT_FALSE(Signalled(ev));
  headless::Advance(1);  // the frame at bytes 8..9 has been played
  EXPECT_TRUE(Signalled(ev));
  // After 5 frames the play position is 10, one byte past offset 9.
  EXPECT_EQ(PlayPos(), 10u);
  headless::Advance(4);
  EXPECT_FALSE(Signalled(ev));
  headless::Advance(1);
  EXPECT_TRUE(Signalled(ev));
  // Five more frames pass offset 19 and wrap the position to 0.
  EXPECT_EQ(PlayPos(), 0u);
  ASSERT_EQ(m_buf->Stop(), DS_OK);
  headless::Advance(10);
  EXPECT_FALSE(Signalled(ev)) << "a stopped buffer passes no offsets";
}

// The buffer is 20 bytes, so offset 20 is already out of range. A null event is refused, and so is
// changing positions while the buffer plays.
TEST_F(OutputTest, NotificationPositionsAreCheckedAndNeedTheControl) {
  MakeBuffer(10);
  IDirectSoundNotify* notify = nullptr;
  ASSERT_EQ(m_buf->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
  HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  DSBPOSITIONNOTIFY beyond{20, ev};
  EXPECT_EQ(notify->SetNotificationPositions(1, &beyond), DSERR_INVALIDPARAM);
  DSBPOSITIONNOTIFY noEvent{2, nullptr};
  EXPECT_EQ(notify->SetNotificationPositions(1, &noEvent), DSERR_INVALIDPARAM);
  ASSERT_EQ(m_buf->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  DSBPOSITIONNOTIFY ok{2, ev};
  EXPECT_EQ(notify->SetNotificationPositions(1, &ok), DSERR_INVALIDCALL) << "not while playing";
  notify->Release();
  CloseHandle(ev);

  // Nulled before MakeBuffer reassigns it, so TearDown releases only the new buffer.
  m_buf->Release();
  m_buf = nullptr;
  // Without DSBCAPS_CTRLPOSITIONNOTIFY the buffer exposes no notify interface.
  MakeBuffer(10, 0);
  EXPECT_EQ(m_buf->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), E_NOINTERFACE);
}

TEST_F(OutputTest, LockGivesTwoRegionsAcrossTheEnd) {
  MakeBuffer(10);  // 20 bytes
  void *p1, *p2;
  DWORD n1, n2;
  // 8 bytes from offset 16 of 20: 4 bytes to the end (sample 9 first), then 4 wrapped from the
  // start (sample 1 first).
  ASSERT_EQ(m_buf->Lock(16, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 4u);
  EXPECT_EQ(n2, 4u);
  EXPECT_EQ(static_cast<SHORT*>(p1)[0], 9);
  EXPECT_EQ(static_cast<SHORT*>(p2)[0], 1);
  ASSERT_EQ(m_buf->Unlock(p1, n1, p2, n2), DS_OK);

  ASSERT_EQ(m_buf->Lock(4, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 8u);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(n2, 0u);

  ASSERT_EQ(m_buf->Lock(16, 8, &p1, &n1, nullptr, nullptr, 0), DS_OK);
  EXPECT_EQ(n1, 4u) << "without room for a second region only the first is given";

  // Size 21 exceeds the buffer, offset 20 is past its last byte, and size 0 is refused without
  // DSBLOCK_ENTIREBUFFER.
  EXPECT_EQ(m_buf->Lock(0, 21, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(m_buf->Lock(20, 2, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(m_buf->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
}

// Three frames (samples 1..3) are played and discarded, so playback is at byte 6 when the device
// goes away.
TEST_F(OutputTest, LostDeviceMakesTheBufferLostUntilRestoredAndPlayingResumes) {
  MakeBuffer(10);
  HANDLE ev = SetNotify({9});
  ASSERT_EQ(m_buf->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  headless::Advance(3);
  PlayedLeft();

  headless::SetDevicePresent(false, false);
  // A lost buffer keeps its playing and looping flags and adds BUFFERLOST.
  EXPECT_EQ(Status(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING | DSBSTATUS_BUFFERLOST);
  EXPECT_TRUE(Signalled(ev)) << "the loss wakes whoever waits on the buffer's events";
  void* p;
  DWORD n;
  EXPECT_EQ(m_buf->Lock(0, 2, &p, &n, nullptr, nullptr, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(m_buf->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
  EXPECT_EQ(m_buf->Restore(), DSERR_BUFFERLOST) << "no device to reopen";
  headless::Advance(5);
  // While lost, advancing the device plays nothing at all, not even silence.
  EXPECT_TRUE(PlayedLeft().empty());

  headless::SetDevicePresent(false, true);
  // Restore succeeds once the device can be opened again. Only the reopened stream remains open.
  EXPECT_EQ(m_buf->Restore(), DS_OK);
  EXPECT_EQ(Status(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  EXPECT_EQ(headless::OpenStreams(false), 1u) << "the lost stream was closed";
  headless::Advance(3);
  EXPECT_EQ(PlayedLeft(), (std::vector<SHORT>{4, 5, 6})) << "playback resumes where it was lost";
}

// A Stop made while lost is kept: after Restore the buffer is stopped and only silence plays.
TEST_F(OutputTest, StoppingALostBufferKeepsItSilentAfterRestore) {
  MakeBuffer(10);
  ASSERT_EQ(m_buf->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  headless::SetDevicePresent(false, false);
  ASSERT_EQ(m_buf->Stop(), DS_OK);
  headless::SetDevicePresent(false, true);
  ASSERT_EQ(m_buf->Restore(), DS_OK);
  EXPECT_EQ(Status(), 0u);
  headless::Advance(2);
  EXPECT_EQ(PlayedLeft(), (std::vector<SHORT>{0, 0}));
}

TEST_F(OutputTest, BuffersMixWithClippingAndConvertTheirRate) {
  // Made first and moved to half, so TearDown releases only the second buffer; half is released at
  // the end.
  MakeBuffer(4, 0, 22050);  // each sample lasts two output frames
  IDirectSoundBuffer* half = m_buf;
  m_buf = nullptr;
  MakeBuffer(4);
  void* p;
  DWORD n;
  ASSERT_EQ(m_buf->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
  // Sample 4 of the full-rate buffer is set to the largest 16-bit value to show clipping.
  static_cast<SHORT*>(p)[3] = 32767;
  ASSERT_EQ(m_buf->Unlock(p, n, nullptr, 0), DS_OK);
  ASSERT_EQ(half->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  ASSERT_EQ(m_buf->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  headless::Advance(6);
  // The half-rate buffer gives 1,1,2,2,3,3 and the other 1,2,3,32767,1,2. The sums are 2, 3, 5,
  // 32767 + 2 clipped to 32767, 4 and 5.
  EXPECT_EQ(PlayedLeft(), (std::vector<SHORT>{1 + 1, 1 + 2, 2 + 3, 32767, 3 + 1, 3 + 2}));
  half->Release();
}

// The program lets go of its last references to the device (Metrova closing) on
// its own thread just as the device is unplugged. The loss is reported on the
// backend's thread; the release must wait there until the report is over, and the
// device must never be destroyed inside the report, where closing its stream
// would wait for the report itself to return.
TEST_F(OutputTest, ReleasingTheLastReferencesWhileTheLossIsReportedDoesNotHang) {
  MakeBuffer(10);
  ASSERT_EQ(m_buf->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // The pointers are taken out of the fixture so TearDown does not release them a second time.
  IDirectSound* ds = std::exchange(m_ds, nullptr);
  IDirectSoundBuffer* buf = std::exchange(m_buf, nullptr);
  std::atomic<bool> released{false};
  std::thread releaser;
  // The hook runs on the reporter thread inside the loss report. It starts the releaser and waits
  // up to about 200 ms for it to finish, so a Release that correctly waits for the report still
  // lets the report return.
  dsound_testing::SetLossHook([&] {
    releaser = std::thread([&] {
      buf->Release();
      ds->Release();
      released = true;
    });
    // The report goes on for a while, as a busy machine may make it.
    for (int i = 0; i < 200 && !released; ++i) Sleep(1);
  });
  std::promise<void> done;
  auto reported = done.get_future();
  // The reporting thread is joined once it has returned, so that it has ended
  // (thread-exit clean-up included) before the process does; if it never returns,
  // the process ends at once with the failure.
  std::thread reporter([&done] {
    headless::SetDevicePresent(false, false);
    done.set_value();
  });
  // If the report never returns, joining would block forever and destroying a joinable thread
  // would terminate. So _Exit ends the process at once without running destructors.
  if (reported.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fprintf(stderr, "the loss report never returned: the device was destroyed inside it\n");
    std::_Exit(1);
  }
  reporter.join();
  releaser.join();
  // Cleared only after both threads are joined and the device is gone, since the hook may be set
  // only while no device is open.
  dsound_testing::SetLossHook(nullptr);
  EXPECT_TRUE(released);
  EXPECT_EQ(headless::OpenStreams(false), 0u) << "the device was closed once the report was over";
}

// Writers that stream into a looping buffer see how far it played without
// wrapping, and whatever the buffer held outside the range they wrote plays as
// silence, so a writer held up for longer than a round never has old sound heard.
TEST_F(OutputTest, StreamPositionDoesNotWrapAndOnlyTheWrittenRangeSounds) {
  MakeBuffer(10);
  IDirectSoundStream* stream = nullptr;
  ASSERT_EQ(m_buf->QueryInterface(IID_IDirectSoundStream, reinterpret_cast<void**>(&stream)), S_OK);
  // Playback starts at byte 4 (sample 3), and the written range is bytes 6 up to 12 of the stream.
  ASSERT_EQ(m_buf->SetCurrentPosition(4), DS_OK);
  ASSERT_EQ(stream->SetWrittenRange(6, 12), DS_OK);
  ASSERT_EQ(m_buf->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  headless::Advance(12);
  // Byte 4 is outside the range and plays as silence, then samples 4, 5 and 6 play. Every later
  // frame is silent, including the second round through bytes 6..11, because the range is in
  // unwrapped stream bytes.
  EXPECT_EQ(PlayedLeft(), (std::vector<SHORT>{0, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0}));
  ULONGLONG played = 0;
  ASSERT_EQ(stream->GetStreamPosition(&played), DS_OK);
  // 12 frames of 2 bytes after starting at 4 make 28; the play position is 28 wrapped by 20, which
  // is 8.
  EXPECT_EQ(played, 4u + 24u) << "bytes, not wrapped";
  EXPECT_EQ(PlayPos(), 8u);
  ASSERT_EQ(m_buf->SetCurrentPosition(0), DS_OK);
  headless::Advance(2);
  EXPECT_EQ(PlayedLeft(), (std::vector<SHORT>{1, 2})) << "setting the position lifts the range";
  ASSERT_EQ(stream->GetStreamPosition(&played), DS_OK);
  // Moving the position to 0 restarts the stream count there, so 2 frames later it reads 4.
  EXPECT_EQ(played, 4u);
  stream->Release();
}

TEST(OutputDeviceTest, CreationFailsCleanlyWithoutAnOutputDevice) {
  miniwin::backend::UseHeadlessAudio();
  headless::Reset();
  headless::SetDevicePresent(false, false);
  // Preset to a non-null value to show that a failed create clears it.
  IDirectSound* ds = reinterpret_cast<IDirectSound*>(1);
  EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(ds, nullptr);
  headless::Reset();
  // After Reset the device is back, but an unknown device GUID is still refused.
  GUID other{1, 2, 3, {}};
  EXPECT_EQ(DirectSoundCreate(&other, &ds, nullptr), DSERR_NODRIVER);
}

// Each case copies the valid description and its format, points the copy at the local format, then
// applies one change. A buffer made by a succeeding case is released before the next case.
TEST_F(OutputTest, BufferDescriptionsAreChecked) {
  WAVEFORMATEX f = Mono16();
  DSBUFFERDESC desc;
  desc.dwSize = sizeof desc;
  desc.dwBufferBytes = 100;
  desc.lpwfxFormat = &f;
  IDirectSoundBuffer* b = nullptr;
  struct Case {
    const char* what;
    void (*change)(DSBUFFERDESC&, WAVEFORMATEX&);
    HRESULT expected;
  } cases[] = {
      {"bad size field", [](DSBUFFERDESC& d, WAVEFORMATEX&) { d.dwSize = 12; }, DSERR_INVALIDPARAM},
      {"too small", [](DSBUFFERDESC& d, WAVEFORMATEX&) { d.dwBufferBytes = 2; }, DSERR_INVALIDPARAM},
      {"primary", [](DSBUFFERDESC& d, WAVEFORMATEX&) { d.dwFlags = DSBCAPS_PRIMARYBUFFER; }, DSERR_UNSUPPORTED},
      {"not PCM", [](DSBUFFERDESC&, WAVEFORMATEX& w) { w.wFormatTag = 3; }, DSERR_BADFORMAT},
      {"inconsistent", [](DSBUFFERDESC&, WAVEFORMATEX& w) { w.nBlockAlign = 4; }, DSERR_BADFORMAT},
      {"old form", [](DSBUFFERDESC& d, WAVEFORMATEX&) { d.dwSize = sizeof(DSBUFFERDESC1); }, DS_OK},
  };
  for (auto& c : cases) {
    DSBUFFERDESC d = desc;
    WAVEFORMATEX w = f;
    d.lpwfxFormat = &w;
    c.change(d, w);
    EXPECT_EQ(m_ds->CreateSoundBuffer(&d, &b, nullptr), c.expected) << c.what;
    if (b) b->Release();
    b = nullptr;
  }
}

}  // namespace
