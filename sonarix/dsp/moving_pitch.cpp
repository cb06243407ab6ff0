// A pitch that moves inside the block (vibrato): each partial followed through the
// block from its band of the spectrum, and the series fitted to the partials' means.
#include "sonarix/dsp/partial_series.h"
#include "sonarix/dsp/pitch_estimator.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace sonarix::dsp {
namespace {

// Solves the m x m system held as rows [a | rhs] in place (Gaussian elimination
// with partial pivoting) into x; false when it is singular next to `scale`.
template <int M>
bool SolveInPlace(double (&a)[M][M + 1], double scale, double (&x)[M]) {
  for (int c = 0; c < M; ++c) {
    int pivot = c;
    for (int r = c + 1; r < M; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (!(std::fabs(a[pivot][c]) > 1e-12 * scale)) return false;
    if (pivot != c) std::swap(a[c], a[pivot]);
    for (int r = c + 1; r < M; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int q = c; q <= M; ++q) a[r][q] -= f * a[c][q];
    }
  }
  for (int c = M; c-- > 0;) {
    double v = a[c][M];
    for (int q = c + 1; q < M; ++q) v -= a[c][q] * x[q];
    x[c] = v / a[c][c];
  }
  return true;
}

// A moving pitch: partials within kMovingMinPower of the loudest (30 dB) are
// followed, each through the band of the spectrum within half the fundamental of
// it (at least kMinBandHalf bins, at most the largest band transform allows); the
// phase is fitted by a polynomial of degree kPhaseDegree.
constexpr double kMovingMinPower = 1e-3;
constexpr int kMinBandHalf = 2;
constexpr int kPhaseDegree = 5;
// Each point of a followed partial is weighed by its power there, the window's
// share (its square) taken off down to this floor: the outermost 6 % of the block
// at each end, where the window leaves too little to measure, count less.
constexpr double kMinBandWindow = 1e-3;

}  // namespace

bool PitchEstimator::MovingPitch(double hz, double* found) {
  // Each partial's band of the spectrum under a Hann window, shifted down to zero
  // frequency and transformed back at a few points, is that partial's analytic
  // signal (times the window) at evenly spaced times across the block. Its phase,
  // unwrapped outwards from the loudest point and fitted by a polynomial weighted
  // by the power at each point, gives the mean of the partial's frequency under
  // the weight (1 - tau^2), tau = -1 .. 1 over the block: that of a steady tone
  // fitted to the whole block. The Hann window's spectrum is three taps of the
  // bare block's, which SeriesShift has transformed already.
  const double nD = static_cast<double>(n_);
  const double binHz = sampleRate_ / nD;
  const auto* spec = static_cast<const fftwf_complex*>(seriesSpec_);
  const int half = std::clamp(static_cast<int>(0.5 * hz / binHz), kMinBandHalf, kMaxBand / 2 - 1);
  int size = 8, plan = 0;
  while (size < 2 * half + 1) {
    size *= 2;
    ++plan;
  }
  auto* in = static_cast<fftwf_complex*>(bandIn_);
  auto* out = static_cast<fftwf_complex*>(bandOut_);
  double loudest = 0;
  for (int j = 0; j < seriesParts_; ++j) loudest = std::max(loudest, seriesPower_[j]);
  constexpr int kTerms = kPhaseDegree + 1;
  const double halfBlock = 0.5 * nD, centre = 0.5 * (nD - 1);
  double freq[kMaxPartials], power[kMaxPartials];
  int followed = 0;
  for (int j = 0; j < seriesParts_; ++j) {
    freq[j] = power[j] = 0;
    if (!(seriesFreq_[j] > 0) || seriesPower_[j] < kMovingMinPower * loudest) continue;
    const long bin = std::lround(seriesFreq_[j] / binHz);
    if (bin - half < 1 || bin + half + 1 > static_cast<long>(n_ / 2)) continue;
    for (int q = 0; q < size; ++q) in[q][0] = in[q][1] = 0;
    for (int m = -half; m <= half; ++m) {
      const std::size_t k = static_cast<std::size_t>(bin + m);
      const int at = (m + size) % size;
      in[at][0] = 0.5f * spec[k][0] - 0.25f * (spec[k - 1][0] + spec[k + 1][0]);
      in[at][1] = 0.5f * spec[k][1] - 0.25f * (spec[k - 1][1] + spec[k + 1][1]);
    }
    fftwf_execute_dft(static_cast<fftwf_plan>(bandPlans_[plan]), in, out);
    // The phase relative to the band's centre bin at each point, unwrapped from
    // the loudest point outwards (near the block's ends the window leaves little).
    double phase[kMaxBand], weight[kMaxBand];
    int top = 0;
    for (int q = 0; q < size; ++q) {
      weight[q] = static_cast<double>(out[q][0]) * out[q][0] + static_cast<double>(out[q][1]) * out[q][1];
      phase[q] = std::atan2(out[q][1], out[q][0]);  // single precision: 1e-7 rad, far below what matters here
      if (weight[q] > weight[top]) top = q;
    }
    auto unwrap = [](double here, double next) {
      constexpr double kTurn = 2 * std::numbers::pi;
      return next - kTurn * std::nearbyint((next - here) * (1 / kTurn));
    };
    for (int q = top + 1; q < size; ++q) phase[q] = unwrap(phase[q - 1], phase[q]);
    for (int q = top; q-- > 0;) phase[q] = unwrap(phase[q + 1], phase[q]);
    // Weighted least squares in powers of tau: the normal equations are a Hankel
    // system of the weighted moments.
    double moment[2 * kTerms - 1] = {}, rhs[kTerms] = {};
    for (int q = 0; q < size; ++q) {
      const double tau = (static_cast<double>(q) * nD / size - centre) / halfBlock;
      // The window takes its share of the partial's power off each point; the
      // fit weighs each point by the partial's own power there.
      double pw = weight[q] / std::max(bandWindow_[q * (kMaxBand / size)], kMinBandWindow);
      for (int d = 0; d < 2 * kTerms - 1; ++d, pw *= tau) {
        moment[d] += pw;
        if (d < kTerms) rhs[d] += pw * phase[q];
      }
    }
    double a[kTerms][kTerms + 1], coef[kTerms];
    for (int r = 0; r < kTerms; ++r) {
      for (int c = 0; c < kTerms; ++c) a[r][c] = moment[r + c];
      a[r][kTerms] = rhs[r];
    }
    if (!SolveInPlace(a, moment[0], coef)) continue;
    // The mean of the phase's slope d c_d tau^(d-1) under the weight (1 - tau^2):
    // odd powers of tau average 0 there, tau^(2m) averages 3 / ((2m + 1)(2m + 3)).
    double slope = 0;
    for (int d = 1; d < kTerms; d += 2) slope += d * coef[d] * 3.0 / (d * (d + 2));
    freq[j] = static_cast<double>(bin) * binHz + slope / halfBlock * sampleRate_ / (2 * std::numbers::pi);
    power[j] = moment[0];
    ++followed;
  }
  double a = 0, b = 0;
  if (followed == 0 || !FitSeries(freq, power, seriesParts_, &a, &b)) return false;
  *found = std::sqrt(a + b);
  return std::isfinite(*found) && std::fabs(*found / hz - 1) < kPartialMaxShift;
}

}  // namespace sonarix::dsp
