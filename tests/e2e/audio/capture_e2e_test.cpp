// The tuner's capture through SDL's disk driver: a file holding a 440 Hz tone is
// the microphone, and the newest block read out must be a stretch of that file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "mini/tonaro/AudioCapture.h"
#include "platform/base/winbase.h"
#include "tests/e2e/audio/disk_audio.h"

namespace {

// A 440 Hz tone whose amplitude grows a little every sample, so that every block
// of it occurs once in the file.
std::vector<SHORT> Tone(size_t samples) {
  std::vector<SHORT> s(samples);
  for (size_t n = 0; n < samples; ++n)
    s[n] = static_cast<SHORT>(std::lround((2000.0 + n / 8.0) * std::sin(2 * std::numbers::pi * 440.0 * n / 44100.0)));
  return s;
}

// Where `block` starts in `file`, or -1.
long Find(const std::vector<SHORT>& file, const std::vector<SHORT>& block) {
  for (size_t at = 0; at + block.size() <= file.size(); ++at)
    if (std::equal(block.begin(), block.end(), file.begin() + static_cast<long>(at))) return static_cast<long>(at);
  return -1;
}

TEST(CaptureE2E, NewestBlockMatchesTheRecordedFile) {
  e2e::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const auto tone = Tone(44100 * 4);
  e2e::WriteSamples(dir.File("in.raw"), tone);
  e2e::UseDiskDriver();
  setenv("SDL_DISKAUDIOFILEIN", dir.File("in.raw").c_str(), 1);

  constexpr ULONG kBlockBytes = 8192;
  CAudioCapture capture;
  ASSERT_EQ(capture.Init(1, 4 * kBlockBytes, GUID_NULL), DS_OK);
  ASSERT_EQ(capture.Start(), 0);

  long previous = -1;
  for (int round = 0; round < 2; ++round) {
    Sleep(400);
    std::vector<SHORT> block(kBlockBytes / 2);
    ASSERT_EQ(capture.Read(block.data(), kBlockBytes), kBlockBytes);
    const long at = Find(tone, block);
    ASSERT_GE(at, 0) << "the block read is not a stretch of the file";
    EXPECT_GT(at, previous) << "a later read gives a later stretch";
    previous = at;
  }
  EXPECT_EQ(capture.Stop(), 0);
}

}  // namespace
