// Reading a note from its partials, after the period has been refined: the first
// partial of a stiff string, measured on its own; the fundamental of the series
// fitted to the partials where they disagree with the period; and, where the
// pitch moves inside the block, the partials followed through it (moving_pitch.cpp).
#include "sonarix/dsp/partial_series.h"
#include "sonarix/dsp/pitch_estimator.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace sonarix::dsp {
namespace {

// The first partial is measured on its own from this frequency up: from here the
// next partial lies more than 8 bins away, outside the window's main lobe.
constexpr double kMinPartialHz = 95.0;
// It replaces the period's reading when the string is measurably stiff: the
// period sharp of it, and the second partial sharp of twice it, each by more than
// this many standard deviations plus this share of the frequency (0.17 cent), and
// by less than 3 % (beyond that it is not the same note's partial series).
constexpr double kPartialSigmas = 5.0;
constexpr double kPartialMinShift = 1e-4;
// The partial series: partials 1 to kSeriesPartials below kSeriesMaxHz, each
// counted when within kSeriesMinPower of the loudest (40 dB). The reading moves
// to the series' fitted fundamental when the shift is clearly more than noise.
constexpr int kSeriesPartials = 12;
constexpr int kModelPartials = 40;
constexpr double kModelMinPower = 1e-6;
constexpr int kModelMaxMisses = 4;
// A tone counts as steady while its NSDF peaks at the long lags fall short of a
// steady tone's with the same partials by less than this.
constexpr double kMaxSteadyLoss = 0.05;
constexpr double kSeriesMaxHz = 5000.0;
constexpr double kSeriesMinPower = 1e-4;
constexpr double kSeriesSigmas = 5.0;
constexpr double kSeriesMinShift = 1e-4;

}  // namespace

bool FitSeries(const double* freq, const double* weight, int count, double* a, double* b) {
  double s0 = 0, s1 = 0, s2 = 0, t0 = 0, t1 = 0;
  int used = 0;
  for (int j = 0; j < count; ++j) {
    if (!(weight[j] > 0)) continue;
    const double k = j + 1, y = (freq[j] / k) * (freq[j] / k), u = k * k;
    s0 += weight[j];
    s1 += weight[j] * u;
    s2 += weight[j] * u * u;
    t0 += weight[j] * y;
    t1 += weight[j] * u * y;
    ++used;
  }
  if (!(s0 > 0)) return false;
  const double det = s0 * s2 - s1 * s1;
  *b = used >= 3 && det > 1e-12 * s0 * s2 ? std::max(0.0, (s0 * t1 - s1 * t0) / det) : 0.0;
  *a = (t0 - *b * s1) / s0;
  return true;
}

double PitchEstimator::ReadSeries(double hz, const Refined& refined) {
  const double combinePeriod = refined.combinePeriod;
  const double* combineLags = refined.lags;
  const double* combineWeights = refined.weights;
  const double* combineValues = refined.values;
  const int combineCount = refined.count;
  const bool decorrelated = refined.decorrelated;
  double freq = hz;
  // The period belongs to the whole partial series and weighs each partial by its
  // power times k^2. Where the partials do not share one mean frequency it reads
  // another compromise than the pitch of the series: on a stiff string (a piano)
  // the partials run progressively sharp of whole multiples and the string is
  // tuned by the fundamental of that series; under vibrato a bowed string's
  // partials swell, fade and sweep each in its own way, so within one block each
  // has its own mean. And where the pitch moves inside the block the long lags
  // lose their correlation, the upper partials' first. Where the partials stand
  // apart (more than two main lobes of the window) the period's reading is checked
  // against the series fitted to them; where they disagree by clearly more than
  // noise allows, or the pitch moves, each partial is followed through the block
  // and the series fitted to their means over the whole block is the reading.
  if (freq >= kMinPartialHz) {
    NoiseVar();
    // A stiff string shows both signs of its stiffness: the period reads sharp of
    // the first partial, and the second partial lies sharp of twice the first. A
    // moving pitch (vibrato) can also set the period apart from a windowed partial,
    // in either direction, but moves the second partial with the first.
    // One Newton step from the period's reading settles the common case, where the
    // first partial lies at it; only a partial found away from it is measured to
    // the end before the second partial is looked at.
    double f1 = 0;
    auto stiffString = [&] {
      double s1 = 0, f2 = 0, s2 = 0;
      auto sharp = [&] {
        return freq - f1 > kPartialSigmas * s1 + kPartialMinShift * freq &&
               freq / f1 - 1 < kPartialMaxShift;
      };
      if (!(MeasurePartial(freq, noiseVar_, 1, &f1, &s1) && sharp() && MeasurePartial(f1, noiseVar_, 2, &f1, &s1) &&
            sharp() && 2 * freq < 0.45 * sampleRate_ && MeasurePartial(2 * freq, noiseVar_, 2, &f2, &s2)))
        return false;
      const double stretch = f2 / (2 * f1) - 1;
      const double spread = std::hypot(s1 / f1, s2 / f2);
      return stretch > kPartialSigmas * spread + kPartialMinShift && stretch < kPartialMaxShift;
    };
    double shift = 0, sd = 0, fundamental = 0, decorrelation = 0;
    const bool series = SeriesShift(freq, combinePeriod, combineLags, combineWeights, combineValues, combineCount,
                                    noiseVar_, &shift, &sd, &fundamental, &decorrelation);
    // The pitch moves when the long lags lose more of their correlation than a
    // steady tone with the same partials would; the partials stand apart from the
    // period when the series fitted to them reads clearly beyond the noise.
    const bool moves = decorrelated || decorrelation >= kMaxSteadyLoss;
    const bool apart = series && std::fabs(shift) > kSeriesSigmas * sd + kSeriesMinShift && std::fabs(shift) < kPartialMaxShift;
    double followed = 0;
    if ((moves || apart) && MovingPitch(freq, &followed)) {
      freq = followed;
    } else if (apart) {
      // No partial could be followed: on a steady stiff string the windowed
      // series' fundamental is the reading, otherwise the period moved by the
      // ratio of that fundamental to what the period would read on a steady tone
      // with the same partials.
      if (decorrelation < kMaxSteadyLoss && stiffString() && std::fabs(fundamental / f1 - 1) < kPartialMaxShift)
        freq = fundamental;
      else
        freq *= std::exp(shift);
    } else if (!series && stiffString()) {
      freq = f1;
    }
  }
  return freq;
}

bool PitchEstimator::MeasurePartial(double hz, double noiseVar_, int steps, double* found, double* sigma) {
  // Newton steps on the windowed power P(w) = |X(w)|^2, X(w) = sum v_t e^{-i w t},
  // v = window * block, t centred on the block; X' and X'' weight v by -i t and -t^2.
  const double c = 0.5 * static_cast<double>(n_ - 1);
  double w = 2 * std::numbers::pi * hz / sampleRate_;
  for (std::size_t i = 0; i < n_; ++i) windowed_[i] = window_[i] * x_[i];
  double re0 = 0, im0 = 0;
  for (int step = 0; step < steps; ++step) {
    // Four interleaved phasors, each advanced by e^{-4 i w}, keep the sums free of
    // one long chain of dependent multiplications; they are re-anchored exactly
    // every 256 samples so that rounding cannot build up.
    constexpr std::size_t kLanes = 4, kAnchor = 256;
    const double sc = std::cos(kLanes * w), ss = std::sin(kLanes * w);
    double zc[kLanes] = {}, zs[kLanes] = {};
    double r0[kLanes] = {}, i0[kLanes] = {}, r1[kLanes] = {}, i1[kLanes] = {}, r2[kLanes] = {}, i2[kLanes] = {};
    for (std::size_t base = 0; base < n_; base += kLanes) {
      if (base % kAnchor == 0)
        for (std::size_t l = 0; l < kLanes; ++l) {
          const double t = static_cast<double>(base + l) - c;
          zc[l] = std::cos(w * t);
          zs[l] = -std::sin(w * t);
        }
      for (std::size_t l = 0; l < kLanes; ++l) {
        const double t = static_cast<double>(base + l) - c;
        const double v = base + l < n_ ? windowed_[base + l] : 0.0;
        const double a = v * zc[l], b = v * zs[l];  // v e^{-i w t}
        r0[l] += a;
        i0[l] += b;
        r1[l] += t * b;  // -i t (a + i b) = t b - i t a
        i1[l] -= t * a;
        r2[l] -= t * t * a;
        i2[l] -= t * t * b;
        const double nc = zc[l] * sc + zs[l] * ss;  // multiply by e^{-4 i w}
        zs[l] = zs[l] * sc - zc[l] * ss;
        zc[l] = nc;
      }
    }
    re0 = im0 = 0;
    double re1 = 0, im1 = 0, re2 = 0, im2 = 0;
    for (std::size_t l = 0; l < kLanes; ++l) {
      re0 += r0[l];
      im0 += i0[l];
      re1 += r1[l];
      im1 += i1[l];
      re2 += r2[l];
      im2 += i2[l];
    }
    const double d1 = 2 * (re0 * re1 + im0 * im1);
    const double d2 = 2 * (re1 * re1 + im1 * im1 + re0 * re2 + im0 * im2);
    if (!(d2 < 0)) return false;
    const double move = -d1 / d2;
    if (!(std::fabs(move) < 4 * 2 * std::numbers::pi / static_cast<double>(n_))) return false;  // 4 bins
    w += move;
  }
  // Standard deviation of a windowed peak estimate in white noise:
  // var(w) = 2 s^2 sum (v t)^2 / (A^2 (sum v t^2)^2), A the partial's amplitude.
  const double amp = 2 * std::sqrt(re0 * re0 + im0 * im0) / windowSum_;
  if (!(amp > 0)) return false;
  const double varW = 2 * noiseVar_ * windowT2Sq_ / (amp * amp * windowT2_ * windowT2_);
  *found = w * sampleRate_ / (2 * std::numbers::pi);
  *sigma = std::sqrt(varW) * sampleRate_ / (2 * std::numbers::pi);
  return true;
}

bool PitchEstimator::SeriesShift(double hz, double period, const double* combineLags, const double* combineWeights,
                                 const double* combineValues, int combineCount, double noiseVar_, double* shift,
                                 double* sigma, double* fundamental, double* decorrelation) {
  // Each partial's frequency by reassignment: for a steady partial at w0, the
  // spectrum under the window's derivative at a bin w of its main lobe is
  // i (w - w0) times the spectrum under the window. Both come from one transform
  // of the bare block: the periodic Blackman-Harris window is a sum of cosines at
  // whole bins, so windowing is a convolution of seven bins, and so is windowing
  // by its derivative, a sum of sines at the same bins.
  seriesParts_ = 0;
  const double top = std::min(kSeriesMaxHz, 0.45 * sampleRate_);
  if (2 * hz > top) return false;
  BlockSpectrum();
  auto* spec = static_cast<fftwf_complex*>(seriesSpec_);
  const std::size_t halfN = n_ / 2;
  auto bin = [&](std::ptrdiff_t j, double* re, double* im) {  // X[j] of the real block, any j
    const bool mirrored = j < 0;
    const auto u = static_cast<std::size_t>(mirrored ? -j : j);
    const std::size_t v = u > halfN ? n_ - u : u;
    *re = spec[v][0];
    *im = (mirrored != (u > halfN)) ? -spec[v][1] : spec[v][1];
  };
  // Window: a0 - a1 cos + a2 cos 2 - a3 cos 3, as c_m (X[k - m] + X[k + m]) / 2.
  constexpr double kCos[4] = {0.35875, -0.48829, 0.14128, -0.01168};
  const double derivScale = std::numbers::pi / static_cast<double>(n_);
  auto windowed = [&](std::size_t k, double* re, double* im, double* dre, double* dim) {
    double r0, i0;
    bin(static_cast<std::ptrdiff_t>(k), &r0, &i0);
    *re = kCos[0] * r0;
    *im = kCos[0] * i0;
    *dre = *dim = 0;
    for (int m = 1; m <= 3; ++m) {
      double rl, il, rh, ih;
      bin(static_cast<std::ptrdiff_t>(k) - m, &rl, &il);
      bin(static_cast<std::ptrdiff_t>(k) + m, &rh, &ih);
      *re += 0.5 * kCos[m] * (rl + rh);
      *im += 0.5 * kCos[m] * (il + ih);
      // d/dt of c cos(m theta t) windows by i c m pi / N (X[k - m] - X[k + m]).
      const double g = kCos[m] * m * derivScale;
      *dre -= g * (il - ih);
      *dim += g * (rl - rh);
    }
  };
  const double nD = static_cast<double>(n_);
  const double binHz = sampleRate_ / nD;
  double freq[kModelPartials], power[kModelPartials];
  int fitParts = 0;
  double loudestSoFar = 0;
  int misses = 0;
  int parts = 0;
  double a = hz * hz, b = 0;  // (f_k / k)^2 = a + b k^2, refitted as partials are found
  for (int k = 1; k <= kModelPartials; ++k) {
    const double predicted = std::sqrt(a + b * k * k) * k;
    if (predicted > 0.45 * sampleRate_) break;
    if (k <= kSeriesPartials && predicted <= top) fitParts = k;
    const auto centre = static_cast<std::size_t>(std::lround(predicted / binHz));
    if (centre < 3 || centre + 3 > n_ / 2) break;
    // The highest of five bins under the window, with its neighbours.
    double re[7], im[7], dre[7], dim[7], pw[7];
    for (int c = 1; c <= 5; ++c) {
      windowed(centre + c - 3, &re[c], &im[c], &dre[c], &dim[c]);
      pw[c] = re[c] * re[c] + im[c] * im[c];
    }
    int at = 1;
    for (int c = 2; c <= 5; ++c)
      if (pw[c] > pw[at]) at = c;
    for (int c : {0, 6})
      if (c == at - 1 || c == at + 1) {
        windowed(centre + c - 3, &re[c], &im[c], &dre[c], &dim[c]);
        pw[c] = re[c] * re[c] + im[c] * im[c];
      }
    const double p0 = pw[at];
    loudestSoFar = std::max(loudestSoFar, p0);
    freq[parts] = 0;
    power[parts] = 0;
    if (p0 > kModelMinPower * loudestSoFar) {
      // (Xd / X) = i (w - w0): w0 = w - Im(Xd conj(X)) / |X|^2.
      const double cross = dim[at] * re[at] - dre[at] * im[at];
      const double f = (static_cast<double>(centre + at - 3) - cross / p0 * nD / (2 * std::numbers::pi)) * binHz;
      // Peak power from a parabola through the log powers of the three bins: the
      // window's main lobe is close to a Gaussian.
      const double lm = std::log(pw[at - 1] + 1e-30), l0 = std::log(p0), lp = std::log(pw[at + 1] + 1e-30);
      const double curve = lm - 2 * l0 + lp;
      const double d = curve < 0 ? std::clamp(0.5 * (lm - lp) / curve, -0.5, 0.5) : 0.0;
      if (std::fabs(f - predicted) < 2.5 * binHz) {
        freq[parts] = f;
        power[parts] = std::exp(l0 - 0.25 * (lm - lp) * d);
      }
    }
    ++parts;
    if (k <= kSeriesPartials) FitSeries(freq, power, parts, &a, &b);
    // Past the fitted partials, a run of partials too weak to count ends the series.
    misses = power[parts - 1] > 0 ? 0 : misses + 1;
    if (k > kSeriesPartials && misses >= kModelMaxMisses) break;
  }
  seriesParts_ = fitParts;
  static_assert(kSeriesPartials <= kMaxPartials);
  std::copy(freq, freq + seriesParts_, seriesFreq_);
  std::copy(power, power + seriesParts_, seriesPower_);
  double loudest = 0;
  for (int j = 0; j < fitParts; ++j) loudest = std::max(loudest, power[j]);
  double fitPower[kSeriesPartials];
  int used = 0;
  for (int j = 0; j < fitParts; ++j) {
    fitPower[j] = power[j] < kSeriesMinPower * loudest ? 0.0 : power[j];
    if (fitPower[j] > 0) ++used;
  }
  if (used < 2) return false;
  a = hz * hz;
  b = 0;
  FitSeries(freq, fitPower, fitParts, &a, &b);
  const double fitted = std::sqrt(a + b);
  *fundamental = fitted;
  // The reading the period would give for a steady tone with these partials: the
  // same peaks of the autocorrelation sum_k P_k cos(w_k L), combined alike.
  double mean = 0;
  {
    // Partials more than 60 dB below the loudest cannot move it.
    double strongest = 0, all = 0;
    for (int q = 0; q < parts; ++q) strongest = std::max(strongest, power[q]);
    int kept = 0;
    double keptW[kModelPartials], keptP[kModelPartials];
    for (int q = 0; q < parts; ++q) {
      all += power[q];
      if (power[q] > kModelMinPower * strongest) {
        keptW[kept] = 2 * std::numbers::pi * freq[q] / sampleRate_;
        keptP[kept++] = power[q];
      }
    }
    double weights = 0, sum = 0;
    *decorrelation = 0;
    for (int j = 0; j < combineCount; ++j) {
      double lag = combineLags[j], value = 0;
      for (int it = 0; it < 4; ++it) {
        double d1 = 0, d2 = 0;
        value = 0;
        for (int q = 0; q < kept; ++q) {
          const double w = keptW[q];
          const double c = std::cos(w * lag), sn = std::sin(w * lag);
          value += keptP[q] * c;
          d1 -= keptP[q] * w * sn;
          d2 -= keptP[q] * w * w * c;
        }
        if (!(d2 < 0)) break;
        lag -= d1 / d2;
      }
      *decorrelation = std::max(*decorrelation, value / all - combineValues[j]);
      if (value < kMinRefineClarity * all || std::fabs(lag - combineLags[j]) > 0.25 * period) continue;
      weights += combineWeights[j];
      sum += combineWeights[j] * (combineLags[j] / period) / lag;
    }
    if (!(weights > 0)) return false;
    mean = sampleRate_ * sum / weights;
  }
  // Noise: the fitted fundamental is to first order a blend sum L_j f_j / k of the
  // partials, the period's reading close to one weighted by power times k^2.
  double s0 = 0, s1 = 0, s2 = 0, sk = 0;
  for (int j = 0; j < fitParts; ++j) {
    const double k = j + 1, u = k * k;
    s0 += fitPower[j];
    s1 += fitPower[j] * u;
    s2 += fitPower[j] * u * u;
  }
  for (int j = 0; j < parts; ++j) sk += power[j] * (j + 1) * (j + 1);
  const double det = s0 * s2 - s1 * s1;
  double var = 0;
  for (int j = 0; j < parts; ++j) {
    if (!(power[j] > 0)) continue;
    const double k = j + 1, u = k * k;
    const double fp = j < fitParts ? fitPower[j] : 0.0;
    const double blend = b > 0 ? fp * ((s2 - s1) + u * (s0 - s1)) / det : fp / s0;
    const double e = blend - power[j] * u / sk;
    // A partial's frequency spread in white noise under the window, as in
    // MeasurePartial, from its amplitude.
    const double amp = 2 * std::sqrt(power[j]) / windowSum_;
    const double varW = 2 * noiseVar_ * windowT2Sq_ / (amp * amp * windowT2_ * windowT2_);
    const double rel = std::sqrt(varW) / (2 * std::numbers::pi) * sampleRate_ / freq[j];
    var += e * e * rel * rel;
  }
  *shift = std::log(fitted / mean);
  *sigma = std::sqrt(var);
  return std::isfinite(*shift) && std::isfinite(*sigma);
}

}  // namespace sonarix::dsp
