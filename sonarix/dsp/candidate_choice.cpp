// The choice among candidate periods: which key maximum of the normalised
// autocorrelation is the period, and whether that period is the note's own, an
// octave or a twelfth of it (a stiff string correlating better over two periods),
// or the common subharmonic of two notes or two periods of a lone sine.
#include "sonarix/dsp/pitch_estimator.h"

#include "sonarix/dsp/series_choice.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sonarix::dsp {
namespace {

// A key maximum counts as the period when it reaches this share of the highest one
// (McLeod and Wyvill's constant k). Lower values choose shorter periods sooner.
constexpr double kPickShare = 0.97;
// A key maximum at 1/2 or 1/3 of the chosen period's lag (within this share of
// it) that reaches kSubShare of the highest one is taken instead, unless the
// chosen period's own partials, among its first kOwnPartialsCount multiples of the
// divisor below kOwnPartialsMaxHz, carry more than kOwnPartialsShare of the power
// at all those multiples. A Hann window's leakage from a partial 2.4 bins away (a
// 26 Hz period against its half) stays well below that share; a guitar's low E,
// whose first and third partials lie 20 dB under its second, carries 2.4 %.
// Those own partials must also be at least two, each within kOwnPartialFloor of
// the loudest multiple (30 dB): a lone component an octave below, as the attack
// of some bass notes carries for a moment, is not the note's fundamental, whose
// series has odd partials above it too.
constexpr double kSubLagTolerance = 0.03;
constexpr double kSubShare = 0.85;
constexpr int kOwnPartialsCount = 6;
constexpr double kOwnPartialsMaxHz = 5000.0;
constexpr double kOwnPartialsShare = 0.01;
constexpr double kOwnPartialFloor = 1e-3;
// The choice among candidate notes (series_choice.h) is asked for when the NSDF
// at a whole fraction 1/2 .. 1/kMaxFraction of the period reaches this: a note of
// that shorter period sounds in the block.
constexpr double kFractionClarity = 0.3;
constexpr int kMaxFraction = 7;
constexpr int kMaxMultiples = 48;
constexpr int kMaxSubdivision = 3;
// A partial must stand this far above the noise floor's mean to count.
constexpr double kPartialOverFloor = 10.0;

}  // namespace

double PitchEstimator::ChoosePeriod(const double* keyLag, const double* keyVal, std::size_t keys, double highest,
                                    double* multiple, bool* mixture) {
  std::size_t chosen = 0;
  while (keyVal[chosen] < kPickShare * highest) ++chosen;
  // A tone whose partials fall out of step (a stiff or freshly struck string, or
  // a course of strings a little apart) can correlate better over two periods
  // than over one, although nothing in it repeats at the longer period only. A
  // shorter key maximum that comes close is taken when the longer period has no
  // partials of its own between those of the shorter one.
  for (int divisor : {2, 3}) {
    std::size_t e = 0;
    while (e < chosen && !(std::fabs(divisor * keyLag[e] - keyLag[chosen]) < kSubLagTolerance * keyLag[chosen] &&
                           keyVal[e] >= kSubShare * highest))
      ++e;
    if (e < chosen && !HasOwnPartials(keyLag[chosen], divisor)) {
      chosen = e;
      break;
    }
  }
  double period = keyLag[chosen];

  // The period may belong to no note: the common subharmonic of two notes, or two
  // periods of a lone high sine. Where a shorter whole fraction of it correlates
  // too, the partials at its multiples choose the note.
  *multiple = 1;
  *mixture = false;
  {
    double fraction = -1;
    for (int m = 2; m <= kMaxFraction; ++m) {
      const auto at = static_cast<std::size_t>(std::lround(2 * period / m));
      if (at >= 1 && at < grid_.size()) fraction = std::max(fraction, static_cast<double>(grid_[at]));
    }
    if (fraction >= kFractionClarity * relief_) *multiple = NoteMultiple(sampleRate_ / period, NoiseVar(), mixture);
  }
  return period;
}

bool PitchEstimator::HasOwnPartials(double period, int divisor) {
  const double w = 2 * std::numbers::pi / period;
  const double top = std::min(kOwnPartialsMaxHz, 0.45 * sampleRate_) * 2 * std::numbers::pi / sampleRate_;
  for (std::size_t i = 0; i < n_; ++i) windowed_[i] = hann_[i] * x_[i];
  double power[kOwnPartialsCount * 3] = {}, all = 0, loudest = 0;
  int count = 0;
  for (int j = 1; j <= kOwnPartialsCount * divisor && j * w < top; ++j, ++count) {
    // Goertzel's recurrence: the windowed block's power at frequency j w.
    const double c = 2 * std::cos(j * w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n_; ++i) {
      const double s0 = windowed_[i] + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    power[j - 1] = s1 * s1 + s2 * s2 - c * s1 * s2;
    all += power[j - 1];
    loudest = std::max(loudest, power[j - 1]);
  }
  double own = 0;
  int audible = 0;
  for (int j = 1; j <= count; ++j)
    if (j % divisor) {
      own += power[j - 1];
      if (power[j - 1] > kOwnPartialFloor * loudest) ++audible;
    }
  return own > kOwnPartialsShare * all && audible >= 2;
}

double PitchEstimator::HannPower(double hz) const {
  const auto* spec = static_cast<const fftwf_complex*>(seriesSpec_);
  const long b = std::lround(hz * static_cast<double>(n_) / sampleRate_);
  if (b < 1 || b + 1 > static_cast<long>(n_ / 2)) return 0;
  const double re = 0.5 * spec[b][0] - 0.25 * (spec[b - 1][0] + spec[b + 1][0]);
  const double im = 0.5 * spec[b][1] - 0.25 * (spec[b - 1][1] + spec[b + 1][1]);
  return re * re + im * im;
}

double PitchEstimator::NoteMultiple(double hz, double noiseVar_, bool* mixture) {
  *mixture = false;
  const double binHz = sampleRate_ / static_cast<double>(n_);
  BlockSpectrum();
  // White noise under the Hann window: sum w^2 = 3 n / 8 times its variance per bin.
  const double floor = kPartialOverFloor * noiseVar_ * 0.375 * static_cast<double>(n_);
  // Two notes can also make the block repeat at a whole multiple of their common
  // subharmonic: then only the subharmonic's own multiples tell them apart.
  for (int q = 1; q <= kMaxSubdivision; ++q) {
    const double f = hz / q;
    // Multiples closer than the Hann window's main lobe (2 bins) are not told apart.
    if (f < 2.4 * binHz) break;
    double power[kMaxMultiples];
    int count = 0;
    for (int k = 1; k <= kMaxMultiples && k * f <= 0.45 * sampleRate_; ++k) power[count++] = HannPower(k * f);
    const SeriesChoice choice = ChooseSeries(power, count, floor, f / binHz);
    if (q == 1 && choice.multiple != 1) {
      *mixture = choice.mixture;
      return choice.multiple;
    }
    if (choice.mixture) {
      *mixture = true;
      return static_cast<double>(choice.multiple) / q;
    }
  }
  return 1;
}

}  // namespace sonarix::dsp
