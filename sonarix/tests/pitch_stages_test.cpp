// The estimator's stages on their own: the hum filter (conditioning), the choice
// among candidate notes from the partials at a period's multiples, the median of
// the power spectrum behind the noise floor, and the fit of a partial series.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "sonarix/dsp/hum_filter.h"
#include "sonarix/dsp/noise_floor.h"
#include "sonarix/dsp/partial_series.h"
#include "sonarix/dsp/series_choice.h"

namespace {

using sonarix::dsp::ChooseSeries;
using sonarix::dsp::FitSeries;
using sonarix::dsp::HumFilter;
using sonarix::dsp::NonNegativeNth;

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

// The noise floor is the median of the power spectrum, found by sorting only the
// values that share the median's exponent: it must be the value std::nth_element
// gives, whatever the spread of the values, with zeros, ties, subnormals and
// infinity among them, at any rank.
TEST(NoiseFloor, TheRankedValueIsTheOneAFullOrderingGives) {
  std::mt19937 rng(11);
  std::exponential_distribution<float> power(1.0f);
  std::uniform_int_distribution<int> exponent(-140, 120);
  for (int trial = 0; trial < 40; ++trial) {
    const std::size_t count = 1 + static_cast<std::size_t>(trial * 37 % 900);
    std::vector<float> v(count);
    for (float& f : v) {
      switch (rng() % 8) {
        case 0: f = 0.0f; break;                                        // an empty bin
        case 1: f = 1.5f; break;                                        // ties
        case 2: f = std::numeric_limits<float>::denorm_min() * 3; break;  // subnormal
        case 3: f = std::ldexp(power(rng), exponent(rng)); break;         // any scale
        default: f = power(rng) * 1e6f;                                 // a spectrum's spread
      }
    }
    if (trial == 5) v[0] = std::numeric_limits<float>::infinity();
    for (std::size_t rank : {std::size_t{0}, count / 2, count - 1}) {
      std::vector<float> ours = v, sorted = v;
      std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank), sorted.end());
      EXPECT_EQ(NonNegativeNth(ours.data(), count, rank), sorted[rank]) << "count " << count << ", rank " << rank;
    }
  }
}

// The stiff-string series (f_k / k)^2 = a + b k^2 fitted to partials by power: a
// string's fundamental and stiffness come back from its partials, a partial of
// no weight is left out, fewer than three partials fit no stiffness, and none
// fit nothing.
TEST(PartialSeries, FitsTheFundamentalAndStiffnessOfAString) {
  const double f1 = 110.0, stiffness = 4e-4;
  double freq[12], weight[12];
  for (int j = 0; j < 12; ++j) {
    const double k = j + 1;
    freq[j] = k * f1 * std::sqrt((1 + stiffness * k * k) / (1 + stiffness));
    weight[j] = 1.0 / k;
  }
  freq[4] = 3000;  // a stray component where the 5th partial would be, of no weight
  weight[4] = 0;
  double a = 0, b = 0;
  ASSERT_TRUE(FitSeries(freq, weight, 12, &a, &b));
  EXPECT_NEAR(std::sqrt(a + b), f1, 1e-9);           // the fundamental
  EXPECT_NEAR(b / a, stiffness, 1e-12);               // the stiffness
  // Two partials: a steady tone through their weighted mean, no stiffness.
  ASSERT_TRUE(FitSeries(freq, weight, 2, &a, &b));
  EXPECT_EQ(b, 0.0);
  EXPECT_GT(std::sqrt(a), f1);
  EXPECT_LT(std::sqrt(a), freq[1] / 2);
  // A series running flat (negative stiffness) is fitted as a steady one.
  for (int j = 0; j < 12; ++j) freq[j] = (j + 1) * f1 * (1 - 1e-4 * j);
  ASSERT_TRUE(FitSeries(freq, weight, 12, &a, &b));
  EXPECT_EQ(b, 0.0);
  // No weight at all: nothing fitted, a and b untouched.
  const double none[3] = {};
  a = b = -1;
  EXPECT_FALSE(FitSeries(freq, none, 3, &a, &b));
  EXPECT_EQ(a, -1.0);
  EXPECT_EQ(b, -1.0);
}

}  // namespace
