// Candidate periods: the key maxima of the block's normalised square difference
// function (NSDF), n(t) = 2 r(t) / m(t), with the autocorrelation r computed
// through one real FFT pair and a second inverse transform giving it between the
// integer lags.
#include "sonarix/dsp/pitch_estimator.h"
#include "sonarix/dsp/vector_lanes.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>

namespace sonarix::dsp {

using namespace lanes;

std::size_t PitchEstimator::KeyMaxima(double* keyLag, double* keyVal, double* highest) {
  // Autocorrelation through the FFT: r = IFFT(|FFT(x)|^2), zero-padded so that the
  // circular result equals the linear one for every lag up to maxLag_. A second
  // inverse transform of the same power spectrum delayed by half a sample gives r
  // between the integer lags: the peaks of high notes (a period of 10.5 samples at
  // C8) are too sharp to be judged from integer lags alone.
  ToFloats(x_.data(), fftIn_, n_);
  std::fill(fftIn_ + n_, fftIn_ + fftSize_, 0.0f);
  fftwf_execute(static_cast<fftwf_plan>(forward_));
  auto* spec = static_cast<fftwf_complex*>(fftSpec_);
  auto* half = static_cast<fftwf_complex*>(halfSpec_);
  // Two bins at a time, four floats to a register; each value as one bin at a
  // time would give it.
  std::size_t bin = 0;
  {
    float* re = &spec[0][0];
    float* delayed = &half[0][0];
    for (; bin + 2 <= fftSize_ / 2 + 1; bin += 2) {
      const Floats v = LoadFloats(re + 2 * bin);
      const Floats sq = v * v;  // re0^2 im0^2 re1^2 im1^2
      const Floats p = __builtin_shuffle(sq, Ints{0, 0, 2, 2}) + __builtin_shuffle(sq, Ints{1, 1, 3, 3});
      const Floats bare = __builtin_shuffle(p, Floats{}, Ints{0, 4, 2, 4});
      const Floats turned = p * LoadFloats(&shift_[2 * bin]);
      std::memcpy(re + 2 * bin, &bare, sizeof bare);
      std::memcpy(delayed + 2 * bin, &turned, sizeof turned);
    }
  }
  for (; bin <= fftSize_ / 2; ++bin) {
    const float p = spec[bin][0] * spec[bin][0] + spec[bin][1] * spec[bin][1];
    spec[bin][0] = p;
    spec[bin][1] = 0;
    half[bin][0] = p * shift_[2 * bin];
    half[bin][1] = p * shift_[2 * bin + 1];
  }
  for (std::size_t k = 0; k <= fftSize_ / 2; k += 4) floorScratch_[k / 4] = spec[k][0];
  fftwf_execute(static_cast<fftwf_plan>(inverse_));
  fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inverse_), half, halfOut_);
  const double scale = 2.0 / static_cast<double>(fftSize_);
  auto overlapEnergy = [&](std::size_t lag) { return (energy_[n_ - lag] - energy_[0]) + (energy_[n_] - energy_[lag]); };
  // Two lags at a time: the divisions dominate, and a vector register holds two.
  // Each value is the same as one lag at a time would give.
  std::size_t lag = 0;
  {
    const Lanes scales = {scale, scale}, halves = {0.5, 0.5}, zeros = {};
    double next = overlapEnergy(0);
    for (; lag + 1 <= maxLag_; lag += 2) {
      const double e1 = overlapEnergy(lag + 1), e2 = overlapEnergy(lag + 2);
      const Lanes m0 = {next, e1}, m1 = {e1, e2};
      const Lanes r = {fftIn_[lag], fftIn_[lag + 1]}, h = {halfOut_[lag], halfOut_[lag + 1]};
      const Lanes mh = halves * (m0 + m1);
      const Lanes whole = m0 > zeros ? scales * r / m0 : zeros;
      const Lanes between = mh > zeros ? scales * h / mh : zeros;
      grid_[2 * lag] = static_cast<float>(whole[0]);
      grid_[2 * lag + 1] = static_cast<float>(between[0]);
      grid_[2 * lag + 2] = static_cast<float>(whole[1]);
      grid_[2 * lag + 3] = static_cast<float>(between[1]);
      next = e2;
    }
  }
  for (; lag <= maxLag_; ++lag) {
    const double m0 = overlapEnergy(lag), m1 = overlapEnergy(lag + 1);
    grid_[2 * lag] = m0 > 0 ? static_cast<float>(scale * fftIn_[lag] / m0) : 0.0f;
    const double mh = 0.5 * (m0 + m1);
    grid_[2 * lag + 1] = mh > 0 ? static_cast<float>(scale * halfOut_[lag] / mh) : 0.0f;
  }
  const std::size_t last = 2 * maxLag_;  // grid index of the longest lag
  const std::size_t first = 2 * minLag_;

  // Key maxima: the highest point of each positive stretch after the first
  // negative-going zero crossing, placed and sized by a parabola through it and its
  // neighbours.
  std::size_t i = 1;
  while (i <= last && grid_[i] > 0) ++i;
  std::size_t keys = 0;
  *highest = 0;
  while (i <= last && keys < kMaxKeys) {
    while (i <= last && grid_[i] <= 0) ++i;
    std::size_t best = 0;
    float bestVal = 0;
    while (i <= last && grid_[i] > 0) {
      if (grid_[i] > bestVal) {
        bestVal = grid_[i];
        best = i;
      }
      ++i;
    }
    // A stretch still rising at the end of the range has no maximum inside it.
    if (best == 0 || best >= last || best < first) continue;
    const double ym = grid_[best - 1], y0 = grid_[best], yp = grid_[best + 1];
    const double curve = ym - 2.0 * y0 + yp;
    const double delta = curve < 0 ? std::clamp(0.5 * (ym - yp) / curve, -0.5, 0.5) : 0.0;
    keyLag[keys] = 0.5 * (static_cast<double>(best) + delta);
    keyVal[keys] = y0 - 0.25 * (ym - yp) * delta;
    *highest = std::max(*highest, keyVal[keys]);
    ++keys;
  }
  return keys;
}

}  // namespace sonarix::dsp
