#include "sonarix/dsp/click_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>

namespace sonarix::dsp {
namespace {

constexpr double kAccentHz = 2000.0;
constexpr double kBeatHz = 1000.0;
constexpr double kBeatLevel = 0.5;
constexpr std::size_t kAttack = 22;   // 0.5 ms raised-cosine rise from zero
constexpr double kDecay = 176.0;      // 4 ms exponential decay constant
constexpr std::size_t kFade = 220;    // 5 ms fade that brings the tail to exactly zero

}  // namespace

void ClickTrack::ShapeClick(bool accent, double* out) {
  const double w = 2.0 * std::numbers::pi * (accent ? kAccentHz : kBeatHz) / kSampleRate;
  const std::size_t n = kClickSamples;
  for (std::size_t i = 0; i < n; ++i) {
    double env = i < kAttack ? 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / kAttack)
                             : std::exp(-static_cast<double>(i - kAttack) / kDecay);
    if (i + kFade >= n) env *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(n - 1 - i) / kFade);
    out[i] = env * std::sin(w * static_cast<double>(i));
  }
  // Remove the residual mean with a Hann-shaped correction, which keeps both ends at
  // zero: a click with DC would thump in the speaker and shift the signal's baseline.
  double sum = 0, hannSum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sum += out[i];
    hannSum += 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
  }
  double peak = 0;
  for (std::size_t i = 0; i < n; ++i) {
    out[i] -= sum * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1))) / hannSum;
    peak = std::max(peak, std::fabs(out[i]));
  }
  for (std::size_t i = 0; i < n; ++i) out[i] /= peak;
}

ClickTrack::ClickTrack() {
  ShapeClick(false, shape_[0]);
  ShapeClick(true, shape_[1]);
  Rebuild(kDefaultVolume);
}

void ClickTrack::SetBeatsPerMinute(int bpm) { bpm_.store(std::clamp(bpm, kMinTempo, kMaxTempo), std::memory_order_relaxed); }
void ClickTrack::SetBeatsPerMeasure(int beats) {
  measure_.store(std::clamp(beats, kMinMeasure, kMaxMeasure), std::memory_order_relaxed);
}
void ClickTrack::SetVolume(int peak) { volume_.store(std::clamp(peak, 0, kMaxVolume), std::memory_order_relaxed); }

// Quantises both clicks for a volume. Rounding leaves a small integer sum; it is
// cancelled by rounding the samples nearest to a half the other way, so the
// clicks stay free of DC at every volume and never exceed the volume.
void ClickTrack::Rebuild(int volume) {
  for (int a = 0; a < 2; ++a) {
    const double scale = volume * (a ? 1.0 : kBeatLevel);
    long sum = 0;
    for (std::size_t i = 0; i < kClickSamples; ++i) {
      table_[a][i] = static_cast<std::int16_t>(std::lround(scale * shape_[a][i]));
      sum += table_[a][i];
    }
    while (sum != 0) {
      const int step = sum > 0 ? -1 : 1;
      std::size_t best = 0;
      double bestCost = 2.0;
      for (std::size_t i = 1; i < kClickSamples; ++i) {
        const double exact = scale * shape_[a][i];
        const double cost = std::fabs(table_[a][i] + step - exact);
        if (cost < bestCost) {
          bestCost = cost;
          best = i;
        }
      }
      table_[a][best] = static_cast<std::int16_t>(table_[a][best] + step);
      sum += step;
    }
  }
  tableVolume_ = volume;
}

void ClickTrack::Render(std::int16_t* out, std::size_t count) {
  std::lock_guard<std::mutex> lock(render_);
  const Settings s{bpm_.load(std::memory_order_relaxed), measure_.load(std::memory_order_relaxed),
                   volume_.load(std::memory_order_relaxed)};
  const std::uint32_t restarts = restarts_.load(std::memory_order_acquire);

  if (restarts != seenRestarts_) {
    seenRestarts_ = restarts;
    st_ = State{};
    st_.tempo = s.bpm;
    marks_ = 0;  // nothing before a restart can be taken back
  }
  if (marks_ == kHistory) {
    firstMark_ = (firstMark_ + 1) % kHistory;
    --marks_;
  }
  history_[(firstMark_ + marks_++) % kHistory] = Mark{st_, s};
  Advance(s, out, count);
}

bool ClickTrack::TakeBack(std::size_t count) {
  std::lock_guard<std::mutex> lock(render_);
  if (count > static_cast<std::uint64_t>(st_.pos)) return false;
  const std::int64_t target = st_.pos - static_cast<std::int64_t>(count);
  // The last call that started at or before the target: back to its start, then
  // forward to the target with the settings it used, which is what was rendered.
  for (std::size_t i = marks_; i-- > 0;) {
    const Mark mark = history_[(firstMark_ + i) % kHistory];
    if (mark.state.pos > target) continue;
    st_ = mark.state;
    marks_ = i + 1;
    std::int16_t scratch[1024];
    while (st_.pos < target)
      Advance(mark.used, scratch, static_cast<std::size_t>(std::min<std::int64_t>(target - st_.pos, std::size(scratch))));
    return true;
  }
  return false;
}

// Renders `count` samples with settings `s`, from the state where the last call left it.
void ClickTrack::Advance(const Settings& s, std::int16_t* out, std::size_t count) {
  State& st = st_;
  if (s.bpm != st.tempo) {
    // The new grid starts at the next beat: one new interval after the last beat,
    // or now if that moment has passed. A pending first beat keeps its place.
    if (st.nextIndex > 0 && st.lastBeat >= 0) {
      st.origin = std::max(st.pos, st.lastBeat + BeatStart(1, s.bpm));
      st.nextIndex = 0;
    }
    st.tempo = s.bpm;
  }

  std::size_t done = 0;
  while (done < count) {
    const std::int64_t beat = st.origin + BeatStart(st.nextIndex, st.tempo);
    const std::int64_t untilBeat = beat - st.pos;
    const std::size_t span =
        untilBeat < static_cast<std::int64_t>(count - done) ? static_cast<std::size_t>(untilBeat) : count - done;
    // Samples before the next beat: the tail of the current click, then silence.
    std::size_t i = 0;
    if (st.click >= 0) {
      const std::size_t n = std::min(span, kClickSamples - st.clickPos);
      std::memcpy(out + done, table_[st.click] + st.clickPos, n * sizeof(std::int16_t));
      st.clickPos += n;
      i = n;
      if (st.clickPos == kClickSamples) st.click = -1;
    }
    std::memset(out + done + i, 0, (span - i) * sizeof(std::int16_t));
    done += span;
    st.pos += static_cast<std::int64_t>(span);
    if (st.pos == beat) {
      if (st.beatInMeasure >= s.measure) st.beatInMeasure = 0;
      const bool accent = st.beatInMeasure == 0;
      st.beatInMeasure = (st.beatInMeasure + 1) % s.measure;
      if (s.volume != tableVolume_) Rebuild(s.volume);
      st.click = accent ? 1 : 0;
      st.clickPos = 0;
      st.lastBeat = beat;
      ++st.nextIndex;
    }
  }
}

}  // namespace sonarix::dsp
