// Refinement: a candidate period read precisely from the block's samples.
//
// The normalised autocorrelation is evaluated exactly in the time domain, in
// double precision, at multiples of the candidate period: a peak k periods away
// carries k times the phase advance, so the same interpolation error costs k
// times fewer cents. The period is finally read from peaks spread over the long
// lags, weighted so that together they fit one steady tone to the whole block.
#include "sonarix/dsp/pitch_estimator.h"
#include "sonarix/dsp/vector_lanes.h"

#include <algorithm>
#include <cmath>

namespace sonarix::dsp {
namespace {

using namespace lanes;

// A peak is placed by a fit across it (see InterpolatePeak) over the lags where
// it lies within `drop` of its top, when that spans at least 4 kMinWideStep lags
// on each side. drop = kWideDropPerLoss times the peak's shortfall from 1 (what
// noise takes off it), from kWideDrop for clean tones, whose peaks a quartic
// follows exactly only near the top, up to kMaxWideDrop in heavy noise.
constexpr double kWideDrop = 0.05;
constexpr double kWideDropPerLoss = 20.0;
constexpr double kMaxWideDrop = 0.4;
constexpr double kMinWideStep = 2.0;
// The refined period is finally read from the peaks at kCombineLags multiples of
// it spread from kCombineFrom to kCombineTo of the block, whose overlap still
// holds kCombineOverlap periods (see Analyse). Shorter lags carry little of the
// least-squares weight and, on a stiff string, read its partial series at
// another compromise than the long ones; below a period of overlap a low note's
// peak is no longer placed reliably.
constexpr double kCombineFrom = 0.35;
constexpr double kCombineTo = 0.9;
constexpr double kCombineOverlap = 1.0;

}  // namespace

double PitchEstimator::ExactNsdf(std::size_t lag) const {
  const std::size_t len = n_ - lag;
  const double* a = x_.data();
  const double* b = x_.data() + lag;
  // Eight interleaved partial sums, two to a vector register, keep the products
  // free of one long chain of dependent additions.
  Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
  std::size_t j = 0;
  for (; j + 8 <= len; j += 8) {
    s0 += Load(a + j) * Load(b + j);
    s1 += Load(a + j + 2) * Load(b + j + 2);
    s2 += Load(a + j + 4) * Load(b + j + 4);
    s3 += Load(a + j + 6) * Load(b + j + 6);
  }
  double r = Sum((s0 + s1) + (s2 + s3));
  for (; j < len; ++j) r += a[j] * b[j];
  const double m = (energy_[len] - energy_[0]) + (energy_[n_] - energy_[lag]);
  return m > 0 ? 2.0 * r / m : 0.0;
}

void PitchEstimator::ExactNsdf2(std::size_t shortLag, std::size_t longLag, double* atShort, double* atLong) const {
  // The same sums as ExactNsdf takes for each lag, in the same order, with each
  // sample of the block loaded once for both lags while their overlaps last.
  const std::size_t lenS = n_ - shortLag, lenL = n_ - longLag;
  const double* a = x_.data();
  const double* bs = x_.data() + shortLag;
  const double* bl = x_.data() + longLag;
  Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {}, l0 = {}, l1 = {}, l2 = {}, l3 = {};
  std::size_t j = 0;
  for (; j + 8 <= lenL; j += 8) {
    const Lanes a0 = Load(a + j), a1 = Load(a + j + 2), a2 = Load(a + j + 4), a3 = Load(a + j + 6);
    s0 += a0 * Load(bs + j);
    s1 += a1 * Load(bs + j + 2);
    s2 += a2 * Load(bs + j + 4);
    s3 += a3 * Load(bs + j + 6);
    l0 += a0 * Load(bl + j);
    l1 += a1 * Load(bl + j + 2);
    l2 += a2 * Load(bl + j + 4);
    l3 += a3 * Load(bl + j + 6);
  }
  double rl = Sum((l0 + l1) + (l2 + l3));
  for (std::size_t q = j; q < lenL; ++q) rl += a[q] * bl[q];
  for (; j + 8 <= lenS; j += 8) {
    s0 += Load(a + j) * Load(bs + j);
    s1 += Load(a + j + 2) * Load(bs + j + 2);
    s2 += Load(a + j + 4) * Load(bs + j + 4);
    s3 += Load(a + j + 6) * Load(bs + j + 6);
  }
  double rs = Sum((s0 + s1) + (s2 + s3));
  for (; j < lenS; ++j) rs += a[j] * bs[j];
  auto norm = [&](std::size_t lag, std::size_t len, double r) {
    const double m = (energy_[len] - energy_[0]) + (energy_[n_] - energy_[lag]);
    return m > 0 ? 2.0 * r / m : 0.0;
  };
  *atShort = norm(shortLag, lenS, rs);
  *atLong = norm(longLag, lenL, rl);
}

// Sub-sample peak position. A parabola through the integer lag and its two
// neighbours places a narrow peak well. A wide peak (a low note) is placed from
// nine lags spread over its top (the noisier the block, the wider), by a
// least-squares quartic: in noise, the noise-by-noise part of the correlation
// changes at random from one lag to the next and tilts a three-point parabola
// across a peak hundreds of samples wide, while a fit across the peak averages it
// out and leaves only the smooth signal-by-noise part.
void PitchEstimator::ExactNsdf3(std::size_t lag, double* ym, double* y0, double* yp) const {
  // One pass over the samples for the three lags: each sample is loaded once for
  // all three products.
  const std::size_t len = n_ - lag - 1;
  const double* a = x_.data();
  const double* b = x_.data() + lag;
  Lanes m0v = {}, z0v = {}, p0v = {}, m1v = {}, z1v = {}, p1v = {};
  std::size_t j = 0;
  for (; j + 4 <= len; j += 4) {
    const Lanes u = Load(a + j), v = Load(a + j + 2);
    m0v += u * Load(b + j - 1);
    z0v += u * Load(b + j);
    p0v += u * Load(b + j + 1);
    m1v += v * Load(b + j + 1);
    z1v += v * Load(b + j + 2);
    p1v += v * Load(b + j + 3);
  }
  double m0 = Sum(m0v + m1v), z0 = Sum(z0v + z1v), p0 = Sum(p0v + p1v);
  for (; j < len; ++j) {
    m0 += a[j] * b[j - 1];
    z0 += a[j] * b[j];
    p0 += a[j] * b[j + 1];
  }
  // Lags lag - 1 and lag overlap one and two samples more than lag + 1.
  m0 += a[len] * b[len - 1] + a[len + 1] * b[len];
  z0 += a[len] * b[len];
  auto norm = [&](std::size_t l, double r) {
    const double m = (energy_[n_ - l] - energy_[0]) + (energy_[n_] - energy_[l]);
    return m > 0 ? 2.0 * r / m : 0.0;
  };
  *ym = norm(lag - 1, m0);
  *y0 = norm(lag, z0);
  *yp = norm(lag + 1, p0);
}

double PitchEstimator::PeakNear(double predicted, std::size_t hi, double* value) const {
  auto lag = static_cast<std::size_t>(std::clamp(std::round(predicted), 3.0, static_cast<double>(hi)));
  double ym, y0, yp;
  ExactNsdf3(lag, &ym, &y0, &yp);
  while (yp > y0 && lag < hi) {
    ++lag;
    ym = y0;
    y0 = yp;
    yp = ExactNsdf(lag + 1);
  }
  while (ym > y0 && lag > 3) {
    --lag;
    yp = y0;
    y0 = ym;
    ym = ExactNsdf(lag - 1);
  }
  return InterpolatePeak(lag, ym, y0, yp, hi, value);
}

double PitchEstimator::InterpolatePeak(std::size_t lag, double ym, double y0, double yp, std::size_t hi,
                                       double* value) const {
  const double curve = ym - 2.0 * y0 + yp;
  double delta = 0;
  if (curve < 0) delta = std::clamp(0.5 * (ym - yp) / curve, -0.5, 0.5);
  *value = y0 - 0.25 * (ym - yp) * delta;
  if (!(curve < 0)) return static_cast<double>(lag) + delta;
  const double drop = std::clamp(kWideDropPerLoss * (1.0 - y0), kWideDrop, kMaxWideDrop);
  const double half = std::sqrt(2.0 * drop / -curve);
  const double step = std::floor(half / 4.0);
  if (step < kMinWideStep || static_cast<double>(lag) <= 4.0 * step + 1.0 ||
      static_cast<double>(lag) + 4.0 * step > static_cast<double>(hi))
    return static_cast<double>(lag) + delta;

  // Normal equations of y = c0 + c1 u + ... + c4 u^4, u = offset / (4 step).
  double values[9];
  values[4] = y0;
  for (int j = 1; j <= 4; ++j)
    ExactNsdf2(static_cast<std::size_t>(static_cast<double>(lag) - j * step),
               static_cast<std::size_t>(static_cast<double>(lag) + j * step), &values[4 - j], &values[4 + j]);
  double ata[5][5] = {}, atb[5] = {};
  for (int j = -4; j <= 4; ++j) {
    const double y = values[j + 4];
    const double u = j / 4.0;
    double pw[5] = {1, u, u * u, u * u * u, u * u * u * u};
    for (int a = 0; a < 5; ++a) {
      atb[a] += pw[a] * y;
      for (int b = 0; b < 5; ++b) ata[a][b] += pw[a] * pw[b];
    }
  }
  for (int c = 0; c < 5; ++c) {  // the matrix is fixed and well conditioned: no pivoting
    for (int r = c + 1; r < 5; ++r) {
      const double f = ata[r][c] / ata[c][c];
      for (int k = c; k < 5; ++k) ata[r][k] -= f * ata[c][k];
      atb[r] -= f * atb[c];
    }
  }
  double coef[5];
  for (int c = 4; c >= 0; --c) {
    double v = atb[c];
    for (int k = c + 1; k < 5; ++k) v -= ata[c][k] * coef[k];
    coef[c] = v / ata[c][c];
  }
  // Newton steps on the derivative from the three-point estimate.
  const double span = 4.0 * step;
  double u = delta / span;
  for (int it = 0; it < 6; ++it) {
    const double d1 = coef[1] + u * (2 * coef[2] + u * (3 * coef[3] + u * 4 * coef[4]));
    const double d2 = 2 * coef[2] + u * (6 * coef[3] + u * 12 * coef[4]);
    if (!(d2 < 0)) return static_cast<double>(lag) + delta;
    u -= d1 / d2;
  }
  // Noise can put the highest integer lag a few samples off the smooth peak; the
  // fit may move it anywhere within the inner half of its span.
  if (!(std::fabs(u) <= 0.5)) return static_cast<double>(lag) + delta;
  *value = coef[0] + u * (coef[1] + u * (coef[2] + u * (coef[3] + u * coef[4])));
  return static_cast<double>(lag) + u * span;
}

bool PitchEstimator::RefinePeriod(double period, double multiple, double floorHz, Refined* out) {
  // Refine at multiples of the period, in double precision straight from the
  // samples, each step at most eight times further so that the predicted position
  // stays within the peak's main lobe. Short periods start a few periods out,
  // where the peak is wide enough for integer lags.
  constexpr double kWideLag = 40.0;
  std::size_t k = 1;
  double clarity = -1;
  if (period < kWideLag) k = static_cast<std::size_t>(std::ceil(kWideLag / period));
  // How far the period can still shorten: a refinement step at k periods keeps
  // it within 0.25 / k of itself, k grows eightfold per step but for the last,
  // which may reach only k + 1, so the refined period keeps at least
  // (1 - 0.25 / k)(1 - 0.25 / (k + 1)) of this one; the combination below keeps
  // at least 0.75 of the refined one (each peak lies within a quarter period of
  // its multiple, one period or more out). Past those bounds a reading below
  // floorHz is certain, and the refinement, the costliest part for a low note,
  // is not worth running.
  auto surelyBelowFloor = [&](double periodNow, double keeps) {
    return floorHz > 0 && multiple * sampleRate_ / (periodNow * keeps) < floorHz;
  };
  {
    const double k0 = static_cast<double>(k);
    if (surelyBelowFloor(period, 0.75 * (1 - 0.25 / k0) * (1 - 0.25 / (k0 + 1)))) return false;
  }
  for (bool firstStep = true;; firstStep = false) {
    const auto kMax = static_cast<std::size_t>(std::floor(static_cast<double>(maxRefineLag_ - 1) / period));
    std::size_t kNext = firstStep ? k : std::min(kMax, k * 8);
    if (kNext > kMax || (!firstStep && kNext <= k)) break;
    double v = 0;
    const double at = PeakNear(static_cast<double>(kNext) * period, maxRefineLag_ - 1, &v);
    const double candidate = at / static_cast<double>(kNext);
    const bool consistent = std::fabs(candidate - period) <= 0.25 * period / static_cast<double>(kNext);
    if (firstStep) {
      if (!consistent || ShortOf(v, kMinClarity)) return false;
      clarity = v;
      // The steps still to come keep at least 1 - 0.25 / (k + 1) of the period.
      if (surelyBelowFloor(candidate, 0.75 * (1 - 0.25 / static_cast<double>(kNext + 1)))) return false;
    } else if (ShortOf(v, kMinRefineClarity) || !consistent) {
      break;
    }
    period = candidate;
    k = kNext;
  }
  if (clarity < 0 || surelyBelowFloor(period, 0.75)) return false;

  double* combineLags = out->lags;
  double* combineWeights = out->weights;
  double* combineValues = out->values;
  double combinePeriod = period;
  int combineCount = 0;
  bool decorrelated = false;  // a long lag lost its peak: the pitch moves
  // The period is finally read from peaks spread over the long lags, not from the
  // last one alone. A peak at lag L measures the phase advance over L averaged
  // along the block, that is the mean frequency under a trapezoid weight in time.
  // Averaged over all lags with weights L^2 (N - L) per unit lag, these readings
  // give the least-squares fit of one steady tone to the whole block: the mean
  // frequency under the parabolic weight t (N - t), which is what a moving pitch
  // (vibrato) should read as, with the lowest variance in white noise. The long
  // lags carry most of that weight; each peak stands for the stretch of lags
  // halfway to its neighbours. Peaks decorrelated by a moving pitch are left out.
  {
    const double nD = static_cast<double>(n_);
    const double lo = std::max(kWideLag, kCombineFrom * nD);
    const double hi = std::min(kCombineTo * nD, nD - kCombineOverlap * period);
    double lags[kCombineLags];
    int count = 0;
    for (int j = 0; j < kCombineLags; ++j) {
      const double m = std::max(1.0, std::round((lo + (hi - lo) * (j + 0.5) / kCombineLags) / period));
      if (m * period <= hi && (count == 0 || m * period > lags[count - 1])) lags[count++] = m * period;
    }
    double weights = 0, sum = 0;
    combinePeriod = period;
    for (int j = 0; j < count; ++j) {
      const double lag = lags[j];
      const double below = j > 0 ? 0.5 * (lag - lags[j - 1]) : 0.5 * ((j + 1 < count ? lags[j + 1] : hi) - lag);
      const double above = j + 1 < count ? 0.5 * (lags[j + 1] - lag) : below;
      double v = 0;
      const double at = PeakNear(lag, n_ - 3, &v);
      if (ShortOf(v, kMinRefineClarity) || std::fabs(at - lag) > 0.25 * period) {
        decorrelated = true;
        continue;
      }
      const double w = lag * lag * (nD - lag) * (below + above);
      combineValues[combineCount] = v;
      combineLags[combineCount] = lag;
      combineWeights[combineCount++] = w;
      weights += w;
      sum += w * (lag / period) / at;  // multiples per sample, a frequency
    }
    if (weights > 0) period = weights / sum;
  }
  out->period = period;
  out->clarity = clarity;
  out->combinePeriod = combinePeriod;
  out->count = combineCount;
  out->decorrelated = decorrelated;
  return true;
}

}  // namespace sonarix::dsp
