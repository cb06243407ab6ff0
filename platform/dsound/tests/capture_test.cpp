// Capture buffers on the headless microphone: recording into a circular buffer,
// the read position, and the failures without a device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/backend/audio_backend.h"
#include "platform/backend/headless/audio_headless.h"
#include "platform/dsound/dsound.h"

namespace headless = miniwin::backend::headless;

namespace {

// 44.1 kHz mono 16-bit PCM. Each frame is two bytes, so byte offset 2·n holds the sample recorded
// n frames after the start.
WAVEFORMATEX Mono16() {
  WAVEFORMATEX f;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 2;
  f.nAvgBytesPerSec = 88200;
  return f;
}

// Each test starts from a reset headless backend with an open capture object. The helpers fail the
// test through EXPECT rather than return errors, so callers can compare the results directly.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    miniwin::backend::UseHeadlessAudio();
    headless::Reset();
    headless::SetPeriodFrames(3);
    // The microphone records 1, 2, 3, ...
    headless::SetCaptureSource([this](BYTE* data, DWORD bytes) {
      // Fills whole 16-bit samples only; a trailing odd byte is left as it was. m_next carries on
      // across calls, so samples count up 1, 2, 3, ... through the whole test.
      for (DWORD i = 0; i + 2 <= bytes; i += 2) {
        SHORT s = ++m_next;
        std::memcpy(data + i, &s, 2);
      }
    });
    // ASSERT in SetUp ends the test here if the capture object cannot be made; TearDown still runs
    // and skips the null pointers.
    ASSERT_EQ(DirectSoundCaptureCreate(&GUID_NULL, &m_dsc, nullptr), DS_OK);
  }
  void TearDown() override {
    // The buffer is released before the capture object that made it.
    if (m_buf) m_buf->Release();
    if (m_dsc) m_dsc->Release();
    headless::Reset();
  }

  // Returns the HRESULT so failure cases can be checked. The format lives on this frame and is
  // passed only for the duration of the call.
  HRESULT Create(DWORD bytes) {
    WAVEFORMATEX f = Mono16();
    DSCBUFFERDESC desc;
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &f;
    return m_dsc->CreateCaptureBuffer(&desc, &m_buf, nullptr);
  }
  DWORD ReadPos() {
    DWORD cap = 0, read = 0;
    EXPECT_EQ(m_buf->GetCurrentPosition(&cap, &read), DS_OK);
    return read;
  }
  std::vector<SHORT> Contents() {
    void* p;
    DWORD n;
    // DSCBLOCK_ENTIREBUFFER makes offset and size irrelevant; n comes back as the granted buffer
    // size in bytes, then is read as n / 2 samples.
    EXPECT_EQ(m_buf->Lock(0, 0, &p, &n, nullptr, nullptr, DSCBLOCK_ENTIREBUFFER), DS_OK);
    std::vector<SHORT> out(n / 2);
    std::memcpy(out.data(), p, n);
    m_buf->Unlock(p, n, nullptr, 0);
    return out;
  }

  SHORT m_next = 0;
  IDirectSoundCapture* m_dsc = nullptr;
  IDirectSoundCaptureBuffer* m_buf = nullptr;
};

// 16 bytes hold 8 samples. Samples are numbered from the first frame recorded after Start.
TEST_F(CaptureTest, LoopingCaptureWrapsAndTheReadPositionEndsTheCompleteData) {
  ASSERT_EQ(Create(16), DS_OK);
  headless::Advance(4);
  EXPECT_EQ(ReadPos(), 0u) << "nothing is recorded before Start";
  ASSERT_EQ(m_buf->Start(DSCBSTART_LOOPING), DS_OK);
  DWORD status = 0;
  ASSERT_EQ(m_buf->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, DSCBSTATUS_CAPTURING | DSCBSTATUS_LOOPING);
  headless::Advance(5);
  // Five frames of two bytes put the read position at byte 10.
  EXPECT_EQ(ReadPos(), 10u);
  EXPECT_EQ(Contents(), (std::vector<SHORT>{1, 2, 3, 4, 5, 0, 0, 0}));
  headless::Advance(5);
  // Samples 6..8 fill bytes 10..15, then 9 and 10 wrap to bytes 0..3. The read position lands on
  // byte 4, and the rest of the old round stays in place.
  EXPECT_EQ(ReadPos(), 4u);
  EXPECT_EQ(Contents(), (std::vector<SHORT>{9, 10, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(m_buf->Stop(), DS_OK);
  headless::Advance(5);
  EXPECT_EQ(ReadPos(), 4u) << "a stopped buffer records nothing";
}

// An 8-byte buffer takes 4 samples; frames 5 and 6 are dropped, and the status reads 0 once
// capture has stopped by itself.
TEST_F(CaptureTest, CaptureWithoutLoopingStopsAtTheEnd) {
  ASSERT_EQ(Create(8), DS_OK);
  ASSERT_EQ(m_buf->Start(0), DS_OK);
  headless::Advance(6);
  EXPECT_EQ(Contents(), (std::vector<SHORT>{1, 2, 3, 4}));
  DWORD status = 1;
  ASSERT_EQ(m_buf->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
}

TEST_F(CaptureTest, GrantedSizeAndFormatAreReported) {
  ASSERT_EQ(Create(11), DS_OK);
  DSCBCAPS caps;
  caps.dwSize = sizeof caps;
  ASSERT_EQ(m_buf->GetCaps(&caps), DS_OK);
  // An 11-byte request is rounded up to 12, the next multiple of the 2-byte block.
  EXPECT_EQ(caps.dwBufferBytes, 12u) << "rounded up to whole frames";
  WAVEFORMATEX got;
  DWORD written = 0;
  ASSERT_EQ(m_buf->GetFormat(&got, sizeof got, &written), DS_OK);
  // 18 is the size of a WAVEFORMATEX; a 16-byte destination is too small for it and is refused.
  EXPECT_EQ(written, 18u);
  EXPECT_EQ(got.nSamplesPerSec, 44100u);
  EXPECT_EQ(got.wBitsPerSample, 16);
  EXPECT_EQ(got.nChannels, 1);
  EXPECT_EQ(m_buf->GetFormat(&got, 16, &written), DSERR_INVALIDPARAM);
}

TEST_F(CaptureTest, CreationFailures) {
  EXPECT_EQ(Create(0), DSERR_INVALIDPARAM);
  EXPECT_EQ(m_buf, nullptr);
  // Turns the capture side off while the capture object made in SetUp is still held.
  headless::SetDevicePresent(true, false);
  EXPECT_EQ(Create(16), DSERR_NODRIVER) << "the device went away after the capture object was made";
  // other starts null; the check below shows it stays null on failure.
  IDirectSoundCapture* other = nullptr;
  EXPECT_EQ(DirectSoundCaptureCreate(nullptr, &other, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(other, nullptr);
}

}  // namespace
