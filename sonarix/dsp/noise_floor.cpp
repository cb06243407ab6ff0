// The noise floor of the block under analysis (see noise_floor.h).
#include "sonarix/dsp/noise_floor.h"
#include "sonarix/dsp/pitch_estimator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace sonarix::dsp {
namespace {

// Heavy noise lowers every NSDF peak to the share of the block's energy above the
// noise floor (the signal's share): the clarity thresholds are scaled by it when it
// is at least kMinSignalShare (1.8 dB SNR), the noise estimated from the median of
// the power spectrum.
constexpr double kMinSignalShare = 0.6;

}  // namespace

// Such floats order as their bit patterns do: one pass counts them by their sign
// and exponent bits, and only those that share the wanted value's exponent are
// then put in order.
float NonNegativeNth(float* v, std::size_t count, std::size_t rank) {
  constexpr int kShift = 23;  // 2^(32 - 23) buckets, the sign bit's too: whatever the bits, in range
  std::uint32_t bucketCount[1u << (32 - kShift)] = {};
  auto bucket = [](float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u >> kShift;
  };
  for (std::size_t i = 0; i < count; ++i) ++bucketCount[bucket(v[i])];
  std::uint32_t wanted = 0;
  std::size_t below = 0;
  while (below + bucketCount[wanted] <= rank) below += bucketCount[wanted++];
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (bucket(v[i]) == wanted) v[kept++] = v[i];
  std::nth_element(v, v + (rank - below), v + kept);
  return v[rank - below];
}

double PitchEstimator::NoiseVar() {
  // Noise per sample from the median of the block's power spectrum: an
  // exponential variable's median is ln 2 times its mean, and each bin holds
  // N times the per-sample variance.
  if (noiseVar_ < 0) {
    const std::size_t count = fftSize_ / 8 + 1;
    noiseVar_ = NonNegativeNth(floorScratch_.data(), count, count / 2) / std::numbers::ln2 / static_cast<double>(n_);
    const double share = 1 - noiseVar_ * static_cast<double>(n_) / total_;
    if (share >= kMinSignalShare && share < 1) relief_ = share;
  }
  return noiseVar_;
}

bool PitchEstimator::ShortOf(double value, double threshold) {
  if (!(value < threshold)) return false;
  NoiseVar();
  return value < threshold * relief_;
}

}  // namespace sonarix::dsp
