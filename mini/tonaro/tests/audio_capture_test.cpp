// The tuner's capture object on the headless microphone, which records the
// samples 1, 2, 3, ... as the test advances its clock.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mini/tonaro/AudioCapture.h"
#include "platform/backend/audio_backend.h"
#include "platform/backend/headless/audio_headless.h"
#include "platform/base/winbase.h"

namespace headless = miniwin::backend::headless;

namespace {

class AudioCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    miniwin::backend::UseHeadlessAudio();
    headless::Reset();
    headless::SetPeriodFrames(1);
    headless::SetCaptureSource([this](BYTE* data, DWORD bytes) {
      for (DWORD i = 0; i + 2 <= bytes; i += 2) {
        SHORT s = ++m_next;
        std::memcpy(data + i, &s, 2);
      }
    });
  }
  void TearDown() override { headless::Reset(); }

  std::vector<SHORT> Read(ULONG count, ULONG* got = nullptr) {
    std::vector<SHORT> out(count / 2 + 1, -1);
    ULONG n = m_capture.Read(out.data(), count);
    if (got) *got = n;
    out.resize(n / 2);
    return out;
  }

  SHORT m_next = 0;
  CAudioCapture m_capture;
};

TEST_F(AudioCaptureTest, ReadRightAfterStartGivesAFullBlockOfSilence) {
  ASSERT_EQ(m_capture.Init(1, 40, GUID_NULL), DS_OK);
  EXPECT_EQ(m_capture.m_nBufferBytes, 40u);
  ASSERT_EQ(m_capture.Start(), 0);
  EXPECT_EQ(Read(10), std::vector<SHORT>(5, 0));
}

TEST_F(AudioCaptureTest, NewestBlockEndsAtTheReadPosition) {
  ASSERT_EQ(m_capture.Init(1, 20, GUID_NULL), DS_OK);  // 10 samples
  ASSERT_EQ(m_capture.Start(), 0);
  headless::Advance(7);
  EXPECT_EQ(Read(8), (std::vector<SHORT>{4, 5, 6, 7}));
  headless::Advance(5);  // 8, 9, 10 fill the end, 11 and 12 start it again
  // Read position 4 < count 8: the end of the buffer first, then its start.
  EXPECT_EQ(Read(8), (std::vector<SHORT>{9, 10, 11, 12}));
  headless::Advance(2);
  // Read position equal to the count: the first count bytes, in one part.
  EXPECT_EQ(Read(8), (std::vector<SHORT>{11, 12, 13, 14}));
  headless::Advance(2);
  EXPECT_EQ(Read(20), (std::vector<SHORT>{7, 8, 9, 10, 11, 12, 13, 14, 15, 16})) << "the whole buffer";
  headless::Advance(1);
  ULONG got = 99;
  EXPECT_TRUE(Read(22, &got).empty());
  EXPECT_EQ(got, 0u) << "more than the buffer holds";
  ASSERT_EQ(m_capture.Stop(), 0);
  headless::Advance(3);
  EXPECT_TRUE(Read(4).empty()) << "nothing is recorded after Stop, so there is no new block";
}

TEST_F(AudioCaptureTest, GrantedLargerBufferIsUsedWithItsSizeForTheWrap) {
  ASSERT_EQ(m_capture.Init(1, 9, GUID_NULL), DS_OK);
  EXPECT_EQ(m_capture.m_nBufferBytes, 10u) << "the device grants whole frames";
  ASSERT_EQ(m_capture.Start(), 0);
  headless::Advance(7);  // samples 6 and 7 wrap to the start
  EXPECT_EQ(Read(6), (std::vector<SHORT>{5, 6, 7}));
}

TEST_F(AudioCaptureTest, FailedInitLeavesNoBuffer) {
  struct Case {
    const char* what;
    bool devicePresent;
    ULONG bytes;
    HRESULT expected;
  } cases[] = {
      {"no capture device", false, 40, DSERR_NODRIVER},
      {"a requested size of 0", true, 0, DSERR_INVALIDPARAM},
  };
  for (const auto& c : cases) {
    headless::SetDevicePresent(true, c.devicePresent);
    CAudioCapture capture;
    const HRESULT hr = capture.Init(1, c.bytes, GUID_NULL);
    EXPECT_EQ(hr, c.expected) << c.what;
    EXPECT_TRUE(FAILED(hr)) << c.what;
    EXPECT_EQ(capture.m_pBuffer, nullptr) << c.what;
    EXPECT_EQ(capture.Start(), 6) << c.what;
    EXPECT_EQ(capture.Stop(), 6) << c.what;
    SHORT dest[4] = {};
    EXPECT_EQ(capture.Read(dest, 4), 0u) << c.what;
  }
}

TEST_F(AudioCaptureTest, InitAgainReleasesWhatTheFirstOneMade) {
  ASSERT_EQ(m_capture.Init(1, 20, GUID_NULL), DS_OK);
  ASSERT_EQ(m_capture.Start(), 0);
  headless::Advance(3);
  ASSERT_EQ(m_capture.Init(1, 40, GUID_NULL), DS_OK);
  EXPECT_EQ(headless::OpenStreams(true), 1u);
  EXPECT_EQ(m_capture.m_nBufferBytes, 40u);
  EXPECT_EQ(Read(40), std::vector<SHORT>(20, 0)) << "a fresh, cleared buffer";
  headless::Advance(3);
  EXPECT_TRUE(Read(40).empty()) << "not recording until started: nothing new";
}

// A capture that stalls, or whose device goes away, gives no block: the last one
// handed out again would keep the last note on screen as if it were still heard.
// When the device is back, recording resumes without a new Init.
TEST_F(AudioCaptureTest, NoBlockWhileStalledOrAwayAndRecordingResumesWhenTheDeviceReturns) {
  ASSERT_EQ(m_capture.Init(1, 20, GUID_NULL), DS_OK);
  ASSERT_EQ(m_capture.Start(), 0);
  headless::Advance(4);
  EXPECT_EQ(Read(8), (std::vector<SHORT>{1, 2, 3, 4}));
  EXPECT_TRUE(Read(8).empty()) << "the read position has not moved";
  headless::Advance(2);
  EXPECT_EQ(Read(8), (std::vector<SHORT>{3, 4, 5, 6}));

  headless::SetDevicePresent(true, false);  // the only microphone unplugged
  EXPECT_TRUE(Read(8).empty()) << "lost";
  headless::Advance(2);
  EXPECT_TRUE(Read(8).empty()) << "still lost";
  headless::SetDevicePresent(true, true);  // and plugged in again
  // Reopened within the back-off, with no help from the owner.
  ULONG got = 0;
  for (int i = 0; i < 300 && headless::OpenStreams(true) == 0; ++i) {
    Sleep(10);
    Read(8, &got);
  }
  ASSERT_EQ(headless::OpenStreams(true), 1u) << "the capture was opened again";
  const SHORT next = m_next;
  headless::Advance(4);
  EXPECT_EQ(Read(8), (std::vector<SHORT>{static_cast<SHORT>(next + 1), static_cast<SHORT>(next + 2),
                                          static_cast<SHORT>(next + 3), static_cast<SHORT>(next + 4)}));
}

}  // namespace
