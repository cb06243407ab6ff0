// The noise floor of a block and the clarity thresholds scaled by it.
//
// Heavy noise lowers every peak of the normalised autocorrelation to the share of
// the block's energy above the noise floor: a tone at 4 dB SNR peaks near 0.7, below
// every threshold set for clean tones. The estimator (PitchEstimator::NoiseVar and
// ShortOf, noise_floor.cpp) reads the noise per sample from the median of the
// block's power spectrum and scales a threshold by that share where a value falls
// short of it as it stands.
#pragma once

#include <cstddef>

namespace sonarix::dsp {

// The value of rank `rank` (0: the smallest) among `count` values that are all
// zero or positive, reordering them: what std::nth_element would leave at v[rank].
float NonNegativeNth(float* v, std::size_t count, std::size_t rank);

}  // namespace sonarix::dsp
