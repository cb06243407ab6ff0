#include "sonarix/dsp/pitch_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using sonarix::dsp::PitchEstimator;
constexpr std::size_t kBlock = 4096;
constexpr double kRate = 44100.0;

// Sum of harmonics with the given amplitudes (index 0 = fundamental), 16-bit.
std::vector<std::int16_t> Tone(double hz, std::vector<double> amps, double phase = 0.3) {
  std::vector<std::int16_t> x(kBlock);
  for (std::size_t n = 0; n < kBlock; ++n) {
    double s = 0;
    for (std::size_t h = 0; h < amps.size(); ++h)
      if ((h + 1) * hz < kRate / 2)
        s += amps[h] * std::sin(2 * std::numbers::pi * static_cast<double>(h + 1) * hz * static_cast<double>(n) / kRate +
                                phase * static_cast<double>(h + 1));
    x[n] = static_cast<std::int16_t>(std::lround(s));
  }
  return x;
}

double Cents(double est, double ref) { return 1200.0 * std::log2(est / ref); }

TEST(PitchEstimator, FindsPureAndHarmonicTonesWithinATenthOfACent) {
  PitchEstimator pe(kBlock, kRate);
  const std::vector<double> harmonic = {9000, 4500, 3000, 2250, 1800, 1500};
  for (double hz : {30.0, 41.2034, 110.0, 261.6256, 440.0, 1234.5, 4186.009}) {
    for (const auto& amps : {std::vector<double>{12000}, harmonic}) {
      const auto r = pe.Estimate(Tone(hz, amps).data());
      ASSERT_GT(r.frequency, 0) << hz << " Hz with " << amps.size() << " harmonics: no pitch";
      EXPECT_LT(std::fabs(Cents(r.frequency, hz)), 0.1)
          << hz << " Hz with " << amps.size() << " harmonics: got " << r.frequency;
    }
  }
}

TEST(PitchEstimator, NamesTheFundamentalNotAnOctaveOrFifth) {
  PitchEstimator pe(kBlock, kRate);
  struct Case {
    const char* what;
    double hz;                 // the tone's amplitudes are at multiples of this
    std::vector<double> amps;
    double note = 0;           // the pitch to read, when not hz
  };
  const Case cases[] = {
      {"missing fundamental", 100.0, {0, 6000, 6000, 6000, 6000, 6000}},
      {"dominant second harmonic", 196.0, {1500, 12000, 1000, 800}},
      {"dominant third harmonic", 82.41, {1500, 1000, 12000, 800}},
      {"odd harmonics only", 55.0, {9000, 0, 3000, 0, 1800, 0, 1300}},
      // A bass D2 whose attack carries a lone component an octave below, 13 dB
      // under its loudest partial, as a soundfont's electric bass does.
      {"lone component an octave below", 36.71, {2200, 6700, 0, 9100, 0, 10000, 0, 5700, 0, 1200, 0, 350}, 73.42},
  };
  for (const auto& c : cases) {
    const double note = c.note > 0 ? c.note : c.hz;
    const auto r = pe.Estimate(Tone(c.hz, c.amps).data());
    EXPECT_LT(std::fabs(Cents(r.frequency, note)), 1.0) << c.what << ": got " << r.frequency << " for " << note;
  }
}

// A stiff string's partials run sharp of whole multiples: f_k = k f1 sqrt((1 + B k^2) / (1 + B)).
// The reading must be the first partial, the pitch a string is tuned by, not the
// period of the whole series, which lies several cents sharp.
TEST(PitchEstimator, ReadsAStiffStringAtItsFirstPartial) {
  PitchEstimator pe(kBlock, kRate);
  struct Case {
    double f1, b;
  };
  for (const Case c : {Case{261.63, 4e-4}, Case{523.25, 1e-3}, Case{1046.5, 2e-3}}) {
    std::vector<std::int16_t> x(kBlock);
    for (std::size_t n = 0; n < kBlock; ++n) {
      double s = 0;
      for (int k = 1; k <= 8; ++k) {
        const double fk = k * c.f1 * std::sqrt((1 + c.b * k * k) / (1 + c.b));
        if (fk < kRate / 2) s += 9000.0 / k * std::sin(2 * std::numbers::pi * fk * static_cast<double>(n) / kRate + 0.7 * k);
      }
      x[n] = static_cast<std::int16_t>(std::lround(s));
    }
    const auto r = pe.Estimate(x.data());
    EXPECT_LT(std::fabs(Cents(r.frequency, c.f1)), 0.2) << c.f1 << " Hz, B " << c.b << ": got " << r.frequency;
  }
}

// Partials that do not share one frequency (a bowed string's under vibrato, whose
// partials swell and fade each in its own phase) are read as the series fitted to
// them by power, not as the period, which weighs each by power times k^2. Sharp and
// flat second partials cover both the stiff-looking and the plain case.
TEST(PitchEstimator, ReadsDisagreeingPartialsAtTheirPowerWeightedMean) {
  PitchEstimator pe(kBlock, kRate);
  struct Case {
    double detune, amp2;  // second partial's share off 2 f1, and its amplitude
  };
  const double f1 = 300.0;
  for (const Case c : {Case{0.002, 8000}, Case{-0.002, 4000}, Case{0.001, 12000}}) {
    std::vector<std::int16_t> x(kBlock);
    for (std::size_t n = 0; n < kBlock; ++n) {
      const double t = static_cast<double>(n) / kRate;
      x[n] = static_cast<std::int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * f1 * t + 0.4) +
                                                   c.amp2 * std::sin(2 * std::numbers::pi * 2 * f1 * (1 + c.detune) * t + 1.1)));
    }
    const double p1 = 8000.0 * 8000.0, p2 = c.amp2 * c.amp2;
    const double expected = f1 * (1 + p2 * c.detune / (p1 + p2));
    const auto r = pe.Estimate(x.data());
    EXPECT_LT(std::fabs(Cents(r.frequency, expected)), 0.15)
        << "second partial " << c.detune << " off, amplitude " << c.amp2 << ": got " << r.frequency << ", expected " << expected;
  }
}

// Under vibrato the pitch moves by tens of cents within one block, the upper
// partials sweep several bins and the long lags lose their correlation. The
// reading is the mean of the moving pitch under the weight (1 - tau^2) that a
// steady tone fitted to the whole block gives it, whatever part of the vibrato
// cycle the block catches.
TEST(PitchEstimator, ReadsAMovingPitchAsItsMeanOverTheWholeBlock) {
  PitchEstimator pe(kBlock, kRate);
  constexpr double kDepthCents = 30, kRateHz = 5.5;
  for (double f0 : {196.0, 659.3, 1318.5}) {
    for (double start : {0.0, 1.6, 3.1, 4.7}) {  // vibrato phase at the block's start
      std::vector<std::int16_t> x(kBlock);
      double cycles = 0, target = 0, weights = 0;
      for (std::size_t n = 0; n < kBlock; ++n) {
        const double t = static_cast<double>(n) / kRate;
        const double hz = f0 * std::pow(2.0, kDepthCents / 1200 * std::sin(2 * std::numbers::pi * kRateHz * t + start));
        const double tau = (static_cast<double>(n) - 0.5 * (kBlock - 1)) / (0.5 * kBlock);
        target += (1 - tau * tau) * hz;
        weights += 1 - tau * tau;
        double s = 0;
        for (int h = 1; h <= 8; ++h)
          if (h * f0 < 0.45 * kRate) s += 8000.0 / h * std::sin(2 * std::numbers::pi * h * cycles + 0.7 * h);
        x[n] = static_cast<std::int16_t>(std::lround(s));
        cycles += hz / kRate;
      }
      target /= weights;
      const auto r = pe.Estimate(x.data());
      EXPECT_LT(std::fabs(Cents(r.frequency, target)), 0.5)
          << f0 << " Hz, vibrato phase " << start << ": got " << r.frequency << ", expected " << target;
    }
  }
}

// A bass string's energy comes in one sharp pulse per period; over stretches
// shorter than a period it rises and falls with the waveform, which must not pass
// for a note starting or stopping inside the block.
TEST(PitchEstimator, ReadsLowNotesWhoseEnergyComesInPulses) {
  PitchEstimator pe(kBlock, kRate);
  for (double hz : {31.0, 46.25, 61.7}) {
    std::vector<double> pulse(24, 1200.0);  // equal partials in phase: a pulse train
    std::vector<std::int16_t> x(kBlock);
    for (std::size_t n = 0; n < kBlock; ++n) {
      double s = 0;
      for (std::size_t h = 1; h <= pulse.size(); ++h)
        s += pulse[h - 1] * std::cos(2 * std::numbers::pi * static_cast<double>(h) * hz * static_cast<double>(n) / kRate);
      x[n] = static_cast<std::int16_t>(std::lround(s));
    }
    const auto r = pe.Estimate(x.data());
    ASSERT_GT(r.frequency, 0) << hz << " Hz pulse train: no pitch";
    EXPECT_LT(std::fabs(Cents(r.frequency, hz)), 0.1) << hz << " Hz pulse train: got " << r.frequency;
  }
}

TEST(PitchEstimator, ReportsNoPitchForSilenceNoiseAndClicks) {
  PitchEstimator pe(kBlock, kRate);
  std::vector<std::int16_t> x(kBlock, 0);
  EXPECT_EQ(pe.Estimate(x.data()).frequency, 0) << "digital silence";

  std::mt19937 rng(7);
  std::uniform_int_distribution<int> hiss(-8, 8);
  for (auto& v : x) v = static_cast<std::int16_t>(hiss(rng) + 300);  // quiet hiss on a DC offset
  EXPECT_EQ(pe.Estimate(x.data()).frequency, 0) << "hiss below the silence threshold";

  std::normal_distribution<double> noise(0, 4000);
  for (int trial = 0; trial < 20; ++trial) {
    for (auto& v : x) v = static_cast<std::int16_t>(std::clamp(noise(rng), -32768.0, 32767.0));
    EXPECT_EQ(pe.Estimate(x.data()).frequency, 0) << "white noise, trial " << trial;
  }

  // A 10 ms ringing click in otherwise quiet samples: periodic while it lasts,
  // but not a sustained pitch.
  std::fill(x.begin(), x.end(), 0);
  for (std::size_t n = 0; n < 441; ++n)
    x[1500 + n] = static_cast<std::int16_t>(20000 * std::exp(-static_cast<double>(n) / 80.0) *
                                            std::sin(2 * std::numbers::pi * 1500.0 * static_cast<double>(n) / kRate));
  EXPECT_EQ(pe.Estimate(x.data()).frequency, 0) << "click";
}

TEST(PitchEstimator, KeepsAccuracyInNoise) {
  PitchEstimator pe(kBlock, kRate);
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0, 600);  // about 20 dB below the tone
  for (double hz : {55.0, 440.0, 3000.0}) {
    auto x = Tone(hz, {8000, 2000});
    for (auto& v : x) v = static_cast<std::int16_t>(v + std::lround(noise(rng)));
    const auto r = pe.Estimate(x.data());
    EXPECT_LT(std::fabs(Cents(r.frequency, hz)), 10.0) << hz << " Hz in noise: got " << r.frequency;
  }
}

// Low notes in white noise at 20 dB: the spread of the readings stays within
// about twice the Cramer-Rao bound, the least any unbiased estimator can reach
// from one block.
TEST(PitchEstimator, LowNotesInNoiseStayNearTheCramerRaoBound) {
  PitchEstimator pe(kBlock, kRate);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> phase(0, 6.28);
  struct Case {
    double hz;
    std::vector<double> amps;
  };
  for (const auto& c : {Case{30.0, {8000}}, Case{55.0, {8000}}, Case{110.0, {8000, 4000, 8000.0 / 3, 2000}}}) {
    double power = 0, info = 0;
    for (double a : c.amps) power += a * a / 2;
    const double sigma = std::sqrt(power / 100);  // 20 dB signal-to-noise ratio
    for (std::size_t h = 0; h < c.amps.size(); ++h)
      info += static_cast<double>((h + 1) * (h + 1)) * c.amps[h] * c.amps[h] / 2 / (sigma * sigma);
    const double n = kBlock;
    const double boundCents = 1200 / std::numbers::ln2 / c.hz * kRate / (2 * std::numbers::pi) *
                              std::sqrt(12 / (info * n * (n * n - 1)));
    std::normal_distribution<double> noise(0, sigma);
    double sum = 0, sum2 = 0;
    constexpr int kTrials = 40;
    for (int t = 0; t < kTrials; ++t) {
      auto x = Tone(c.hz, c.amps, phase(rng));
      for (auto& v : x) v = static_cast<std::int16_t>(std::lround(v + noise(rng)));
      const double cents = Cents(pe.Estimate(x.data()).frequency, c.hz);
      sum += cents;
      sum2 += cents * cents;
    }
    const double spread = std::sqrt((sum2 - sum * sum / kTrials) / (kTrials - 1));
    EXPECT_LT(spread, 2.2 * boundCents) << c.hz << " Hz, " << c.amps.size() << " harmonics: bound " << boundCents;
  }
}

TEST(PitchEstimator, AcceptsFloatSamplesOnTheSameScale) {
  PitchEstimator pe(kBlock, kRate);
  const auto ints = Tone(330.0, {10000, 3000});
  const std::vector<float> floats(ints.begin(), ints.end());
  EXPECT_DOUBLE_EQ(pe.Estimate(floats.data()).frequency, pe.Estimate(ints.data()).frequency);
}

}  // namespace
