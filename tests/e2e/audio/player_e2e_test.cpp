// The beat player through SDL's disk driver: a fill function that counts samples
// feeds the player, the output device writes a raw file, and the file must hold
// the counted samples one after another, without a gap or a repeat, between each
// start and the next stop, and silence while stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "mini/metrova/StreamPlayer.h"
#include "tests/e2e/audio/disk_audio.h"

namespace {

// Sample n is n % 30000 + 1: never 0, so silence cannot pass for a sample.
class CountingOwner : public CBeatPlayerOwner {
 public:
  void RenderBeat(SHORT* samples, ULONG count) override {
    for (ULONG i = 0; i < count; ++i) samples[i] = static_cast<SHORT>(next++ % 30000 + 1);
  }
  std::atomic<ULONG> next{0};
};

struct Stretch {
  size_t start = 0;
  size_t length = 0;
};

TEST(PlayerE2E, FileHoldsTheCountedSamplesWhilePlayingAndSilenceWhileStopped) {
  e2e::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  e2e::UseDiskDriver();
  setenv("SDL_DISKAUDIOFILE", dir.File("out.raw").c_str(), 1);

  CountingOwner owner;
  std::vector<SHORT> firstOfRun;
  {
    CBeatPlayer player(&owner);
    CBlockWriter* writer = player.WaitForWriter();
    ASSERT_NE(writer, nullptr) << "the disk driver's output device did not open";
    Sleep(200);
    // Long enough for several of the device's periods (186 ms on SDL's playback).
    for (DWORD playMs : {1500u, 1200u}) {
      firstOfRun.push_back(static_cast<SHORT>(owner.next.load() % 30000 + 1));
      ASSERT_EQ(writer->Rewind(), S_OK);
      ASSERT_EQ(player.Play(), S_OK);
      Sleep(playMs);
      ASSERT_EQ(player.Stop(), S_OK);
      Sleep(300);
    }
  }  // the device closes its file here

  const auto stereo = e2e::ReadSamples(dir.File("out.raw"));
  ASSERT_GT(stereo.size(), 2u * 44100);
  std::vector<Stretch> runs;
  for (size_t f = 0; f + 1 < stereo.size(); f += 2) {
    const SHORT s = stereo[f];
    ASSERT_EQ(s, stereo[f + 1]) << "frame " << f / 2 << ": both channels carry the mono buffer";
    if (s == 0) continue;
    const size_t frame = f / 2;
    if (runs.empty() || runs.back().start + runs.back().length != frame) {
      runs.push_back({frame, 1});
      continue;
    }
    const SHORT prev = stereo[f - 2];
    ASSERT_EQ(s, prev % 30000 + 1) << "gap or repeat at frame " << frame;
    ++runs.back().length;
  }
  ASSERT_EQ(runs.size(), 2u) << "one stretch of sound per start";
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(stereo[2 * runs[i].start], firstOfRun[i]) << "each start plays from the freshly rendered sample";
    // Longer than the half second the whole fill rendered: refills kept it going.
    EXPECT_GT(runs[i].length, 22050u + 5 * 2205u) << "stretch " << i;
  }
}

}  // namespace
