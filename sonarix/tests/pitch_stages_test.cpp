// The estimator's stages on their own: the hum filter (conditioning) and the
// choice among candidate notes from the partials at a period's multiples.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "sonarix/dsp/hum_filter.h"
#include "sonarix/dsp/series_choice.h"

namespace {

using sonarix::dsp::ChooseSeries;
using sonarix::dsp::HumFilter;

constexpr std::size_t kBlock = 4096;
constexpr double kRate = 44100.0;

std::vector<double> Sines(const std::vector<std::pair<double, double>>& hzAmp) {
  std::vector<double> x(kBlock, 0.0);
  double phase = 0.4;
  for (const auto& [hz, amp] : hzAmp) {
    for (std::size_t i = 0; i < kBlock; ++i)
      x[i] += amp * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate + phase);
    phase += 1.1;
  }
  return x;
}

double Energy(const std::vector<double>& x) {
  double e = 0;
  for (double v : x) e += v * v;
  return e;
}

TEST(HumFilter, TakesOffMainsHumAndLeavesTheNote) {
  for (double mains : {50.0, 60.0}) {
    const auto note = Sines({{247, 1000}, {494, 500}, {741, 333}});
    const auto hum = Sines({{mains, 1000}, {2 * mains, 300}, {3 * mains, 100}});
    std::vector<double> x(kBlock), out(kBlock), left(kBlock);
    for (std::size_t i = 0; i < kBlock; ++i) x[i] = note[i] + hum[i];
    double fitted = 0;
    const double taken = HumFilter(kBlock, kRate).Remove(x.data(), out.data(), &fitted);
    EXPECT_EQ(fitted, mains);
    for (std::size_t i = 0; i < kBlock; ++i) left[i] = out[i] - note[i];
    EXPECT_LT(Energy(left), 1e-2 * Energy(hum)) << mains << " Hz";  // the hum is gone
    EXPECT_NEAR(taken, Energy(hum) / Energy(x), 0.03) << mains << " Hz";
  }
  // A note away from the mains' harmonics keeps nearly all of its energy.
  const auto note = Sines({{440, 1000}, {880, 500}});
  std::vector<double> out(kBlock);
  EXPECT_LT(HumFilter(kBlock, kRate).Remove(note.data(), out.data()), 0.01);
}

// The estimator asks for the fit first and subtracts it only when the hum's share
// calls for a second look: the fit leaves the block as it is, and the two steps
// together take off exactly what Remove takes off.
TEST(HumFilter, FitsWithoutTouchingTheBlockAndSubtractsWhatRemoveWould) {
  const auto note = Sines({{196, 1000}, {392, 500}});
  const auto hum = Sines({{60, 800}, {120, 200}, {180, 100}});
  std::vector<double> x(kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) x[i] = note[i] + hum[i];
  const std::vector<double> copy = x;
  const HumFilter filter(kBlock, kRate);
  const HumFilter::Fit fit = filter.FitHum(x.data());
  EXPECT_EQ(x, copy);
  EXPECT_EQ(fit.mainsHz, 60.0);
  std::vector<double> removed(kBlock), subtracted(kBlock);
  double mains = 0;
  EXPECT_EQ(filter.Remove(x.data(), removed.data(), &mains), fit.share);
  EXPECT_EQ(mains, fit.mainsHz);
  filter.Subtract(fit, x.data(), subtracted.data());
  EXPECT_EQ(subtracted, removed);
  // In place, as the estimator does it.
  filter.Subtract(fit, x.data(), x.data());
  EXPECT_EQ(x, removed);
  // Silence: nothing fitted, nothing taken off.
  const std::vector<double> silence(kBlock, 0.0);
  const HumFilter::Fit none = filter.FitHum(silence.data());
  EXPECT_EQ(none.share, 0.0);
  EXPECT_EQ(none.mainsHz, 0.0);
  filter.Subtract(none, silence.data(), subtracted.data());
  EXPECT_EQ(subtracted, silence);
}

TEST(SeriesChoice, ChoosesTheNoteAmongTheMultiplesOfAPeriod) {
  constexpr double kBin = kRate / kBlock;
  struct Row {
    const char* what;
    double hz;                      // candidate frequency
    std::vector<int> partials;      // multiples that sound ...
    std::vector<double> power;      // ... at these powers
    int multiple;
    bool mixture;
  };
  const Row rows[] = {
      {"a full series", 110, {1, 2, 3, 4, 5, 6, 7, 8}, {1, .5, .3, .2, .1, .1, .05, .05}, 1, false},
      {"a low string's weak fundamental", 82, {1, 2, 3, 4, 5, 6, 7, 8}, {.01, 1, .02, .5, .2, .1, .1, .1}, 1, false},
      // An electric bass late in its E2: 1st, 5th and 7th partials 31 to 44 dB down.
      {"a decayed bass note", 82.4, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {7.6e-4, 1, .17, .016, 2.4e-4, 1.5e-3, 4e-5, 1.7e-3, 1e-3}, 1, false},
      {"a sine two periods long", 3000, {2}, {1}, 2, false},
      {"a sine three periods long", 1500, {3}, {1}, 3, false},
      {"a fifth: multiples of 2 and 3", 55, {2, 3, 4, 6, 8, 9, 10, 12}, {1, .25, .5, .3, .25, .06, .2, .1}, 2, true},
      {"a fifth, the upper note louder", 55, {2, 3, 4, 6, 8, 9, 10, 12}, {.25, 1, .06, .3, .03, .3, .02, .2}, 3, true},
      {"a fourth: 3 and 4", 27.5, {3, 4, 6, 8, 9, 12, 15, 16}, {1, .25, .5, .12, .3, .2, .2, .05}, 3, true},
      {"a major third: 4 and 5", 49, {4, 5, 8, 10, 12, 15, 16, 20}, {1, .25, .5, .12, .3, .06, .25, .2}, 4, true},
      // A2 with C#3 12 dB down: their common subharmonic A0 puts the multiples 2.55
      // bins apart, and the upper note's fundamental (the 5th) 12 dB under its
      // neighbour must not pass for that neighbour's leak, which would make the
      // pair a fifth (2 and 3) and the reading A1.
      {"a close-packed major third: 4 and 5", 27.46, {4, 5, 8, 10, 12, 15, 16, 20},
       {1, .063, .25, .016, .11, .007, .06, .04}, 4, true},
  };
  for (const auto& r : rows) {
    double power[24] = {};
    for (std::size_t i = 0; i < r.partials.size(); ++i) power[r.partials[i] - 1] = 1e12 * r.power[i];
    const int count = std::min(24, static_cast<int>(0.45 * kRate / r.hz));
    const auto c = ChooseSeries(power, count, 1e3, r.hz / kBin);
    EXPECT_EQ(c.multiple, r.multiple) << r.what;
    EXPECT_EQ(c.mixture, r.mixture) << r.what;
  }
  // Below the noise floor nothing is chosen.
  double quiet[8] = {0, 5, 0, 5, 0, 5, 0, 5};
  EXPECT_EQ(ChooseSeries(quiet, 8, 10, 10).multiple, 1);
}

}  // namespace
