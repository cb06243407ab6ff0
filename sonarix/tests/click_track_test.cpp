#include "sonarix/dsp/click_track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

using sonarix::dsp::ClickTrack;

struct Onset {
  std::int64_t at;  // first sample of the click
  int peak;
};

// Renders `total` samples in blocks of `block` and finds each click: a run of
// non-zero samples after at least 1000 zeros. A click's first sample is zero by
// design, so it starts one sample before its first non-zero sample.
class Recorder {
 public:
  explicit Recorder(ClickTrack& track) : track_(track) {}
  void Render(std::int64_t total, std::size_t block = 2205) {
    std::vector<std::int16_t> buf(block);
    for (std::int64_t done = 0; done < total;) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(block), total - done));
      track_.Render(buf.data(), n);
      done += static_cast<std::int64_t>(n);
      for (std::size_t i = 0; i < n; ++i, ++pos_) {
        const int v = buf[i];
        if (v == 0) {
          ++zeros_;
          continue;
        }
        if (zeros_ >= 1000 || pos_ == 1) onsets.push_back({pos_ - 1, 0});
        zeros_ = 0;
        onsets.back().peak = std::max(onsets.back().peak, std::abs(v));
      }
    }
  }
  std::vector<Onset> onsets;

 private:
  ClickTrack& track_;
  std::int64_t pos_ = 0;
  std::int64_t zeros_ = 1000;
};

TEST(ClickTrack, PlacesEveryBeatOnTheExactGridWithAccents) {
  struct Case {
    int bpm, measure;
    std::size_t block;
  };
  for (const Case c : {Case{97, 4, 2205}, Case{173, 7, 2205}, Case{31, 3, 22050}, Case{319, 5, 1000}, Case{120, 2, 4096}}) {
    ClickTrack track;
    track.SetBeatsPerMinute(c.bpm);
    track.SetBeatsPerMeasure(c.measure);
    track.SetVolume(20000);
    track.Restart();
    Recorder rec(track);
    const std::int64_t total = 44100LL * 60 * 3;  // three minutes
    rec.Render(total, c.block);
    const std::int64_t expected = (total - 1) * c.bpm / (44100 * 60) + 1;
    ASSERT_EQ(static_cast<std::int64_t>(rec.onsets.size()), expected) << c.bpm << " bpm";
    for (std::size_t k = 0; k < rec.onsets.size(); ++k) {
      ASSERT_EQ(rec.onsets[k].at, std::int64_t(k) * 2646000 / c.bpm) << c.bpm << " bpm, beat " << k;
      ASSERT_EQ(rec.onsets[k].peak, k % c.measure == 0 ? 20000 : 10000) << c.bpm << " bpm, beat " << k;
    }
  }
}

TEST(ClickTrack, TempoChangeTakesEffectFromTheNextBeat) {
  ClickTrack track;
  track.SetBeatsPerMinute(120);  // 22050 samples a beat
  track.Restart();
  Recorder rec(track);
  rec.Render(30000);  // beats at 0 and 22050
  track.SetBeatsPerMinute(97);
  rec.Render(400000);
  ASSERT_GE(rec.onsets.size(), 6u);
  EXPECT_EQ(rec.onsets[1].at, 22050);
  const std::int64_t origin = 22050 + 2646000 / 97;  // one new interval after the last beat
  for (std::size_t j = 2; j < rec.onsets.size(); ++j)
    EXPECT_EQ(rec.onsets[j].at, origin + std::int64_t(j - 2) * 2646000 / 97) << "beat " << j;

  // Speeding up after the new interval has already passed: the beat comes at once,
  // once, and the grid continues from it.
  ClickTrack slow;
  slow.SetBeatsPerMinute(30);  // 88200 samples a beat
  slow.Restart();
  Recorder rec2(slow);
  rec2.Render(44100);
  slow.SetBeatsPerMinute(300);  // 8820 samples a beat, long overdue
  rec2.Render(20000);
  ASSERT_EQ(rec2.onsets.size(), 4u);
  EXPECT_EQ(rec2.onsets[1].at, 44100);
  EXPECT_EQ(rec2.onsets[2].at, 44100 + 8820);
  EXPECT_EQ(rec2.onsets[3].at, 44100 + 2 * 8820);
}

// Samples of a track rendered in calls of the given sizes.
std::vector<std::int16_t> Take(ClickTrack& track, std::initializer_list<std::size_t> calls) {
  std::vector<std::int16_t> out;
  for (std::size_t n : calls) {
    const std::size_t at = out.size();
    out.resize(at + n);
    track.Render(out.data() + at, n);
  }
  return out;
}

// What a player rendered ahead and has not played can be taken back: rendered
// again unchanged it is the same stream, sample for sample, and with a new setting
// it is the stream in which the setting was written at that point. Take-back
// points fall inside earlier calls, in the middle of clicks, at beats of a 5/8
// measure.
TEST(ClickTrack, TakenBackSamplesRenderAgainAsIfTheChangeCameThere) {
  struct Case {
    int bpm, newBpm;
    std::size_t rendered, back;  // rendered in one whole-buffer call and then blocks
  } cases[] = {
      {120, 120, 22050 + 4 * 2205, 9 * 2205},  // back into the whole-buffer call, no change
      {131, 97, 22050 + 6 * 2205, 7 * 2205},   // slower, taken back to inside a click
      {97, 320, 22050 + 9 * 2205, 3 * 2205},   // much faster, the next beat overdue
      {60, 61, 22050, 22050 - 1},              // all but the first sample
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpm << " -> " << c.newBpm << ", back " << c.back);
    ClickTrack player;
    player.SetBeatsPerMinute(c.bpm);
    player.SetBeatsPerMeasure(5);
    player.Restart();
    std::vector<std::int16_t> heard = Take(player, {22050});
    while (heard.size() < c.rendered) {
      const std::vector<std::int16_t> more = Take(player, {2205});
      heard.insert(heard.end(), more.begin(), more.end());
    }
    ASSERT_TRUE(player.TakeBack(c.back));
    heard.resize(c.rendered - c.back);
    player.SetBeatsPerMinute(c.newBpm);
    const std::vector<std::int16_t> after = Take(player, {2205, 2205, 60000});
    heard.insert(heard.end(), after.begin(), after.end());

    // The same settings written at that point of a track rendered straight through.
    ClickTrack straight;
    straight.SetBeatsPerMinute(c.bpm);
    straight.SetBeatsPerMeasure(5);
    straight.Restart();
    std::vector<std::int16_t> expected = Take(straight, {c.rendered - c.back});
    straight.SetBeatsPerMinute(c.newBpm);
    const std::vector<std::int16_t> rest = Take(straight, {heard.size() - expected.size()});
    expected.insert(expected.end(), rest.begin(), rest.end());
    ASSERT_EQ(heard.size(), expected.size());
    const auto diff = std::mismatch(heard.begin(), heard.end(), expected.begin());
    EXPECT_TRUE(diff.first == heard.end()) << "first difference at sample " << (diff.first - heard.begin());
  }
}

// Nothing before a restart, and nothing further back than the history, can be
// taken back; a refused take-back leaves the stream as it was.
TEST(ClickTrack, TakeBackIsRefusedBeforeARestartAndBeyondItsHistory) {
  ClickTrack track;
  track.Restart();
  Take(track, {1000});
  track.Restart();
  Take(track, {500});
  EXPECT_FALSE(track.TakeBack(501));
  EXPECT_TRUE(track.TakeBack(500));
  EXPECT_FALSE(track.TakeBack(1));  // at the restart itself

  ClickTrack ref;
  ref.Restart();
  for (std::size_t i = 0; i < ClickTrack::kHistory + 1; ++i) {
    Take(track, {100});
    Take(ref, {100});
  }
  EXPECT_FALSE(track.TakeBack((ClickTrack::kHistory + 1) * 100));
  EXPECT_EQ(Take(track, {30000}), Take(ref, {30000}));
}

TEST(ClickTrack, RestartBeginsAMeasureAtTheFirstSample) {
  ClickTrack track;
  track.SetVolume(30000);
  Recorder rec(track);
  rec.Render(5000);  // a click at 0 from construction
  track.Restart();
  std::vector<std::int16_t> buf(2205);
  track.Render(buf.data(), buf.size());
  EXPECT_EQ(buf[0], 0);
  EXPECT_NE(buf[1], 0);
  EXPECT_EQ(*std::max_element(buf.begin(), buf.end()), 30000) << "the first beat after a restart is accented";
}

TEST(ClickTrack, ClicksHaveNoDcAndNeverClip) {
  for (int volume : {0, 1, 77, 16000, 32767}) {
    for (int measure : {2, 3}) {
      ClickTrack track;
      track.SetVolume(volume);
      track.SetBeatsPerMeasure(measure);
      track.SetBeatsPerMinute(60);
      track.Restart();
      std::vector<std::int16_t> buf(44100 * 2);  // the accented and the plain beat
      track.Render(buf.data(), buf.size());
      long first = 0, second = 0;
      for (std::size_t i = 0; i < 44100; ++i) {
        first += buf[i];
        second += buf[44100 + i];
      }
      EXPECT_EQ(first, 0) << "accent at volume " << volume;
      EXPECT_EQ(second, 0) << "beat at volume " << volume;
      EXPECT_EQ(buf[0], 0);
      const auto [lo, hi] = std::minmax_element(buf.begin(), buf.end());
      EXPECT_LE(std::max(-int(*lo), int(*hi)), volume);
      EXPECT_EQ(std::max(-int(*lo), int(*hi)), volume) << "the accent peaks at the volume";
    }
  }
}

TEST(ClickTrack, ClampsSettingsAndReportsThem) {
  ClickTrack track;
  EXPECT_EQ(track.BeatsPerMinute(), 120);
  EXPECT_EQ(track.BeatsPerMeasure(), 2);
  EXPECT_EQ(track.Volume(), 20000);
  track.SetBeatsPerMinute(1000);
  track.SetBeatsPerMeasure(9);
  track.SetVolume(-5);
  EXPECT_EQ(track.BeatsPerMinute(), 320);
  EXPECT_EQ(track.BeatsPerMeasure(), 7);
  EXPECT_EQ(track.Volume(), 0);
  track.SetBeatsPerMinute(3);
  track.SetBeatsPerMeasure(1);
  track.SetVolume(40000);
  EXPECT_EQ(track.BeatsPerMinute(), 30);
  EXPECT_EQ(track.BeatsPerMeasure(), 2);
  EXPECT_EQ(track.Volume(), 32767);
}

}  // namespace
