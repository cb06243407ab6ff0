// The estimator's frame: its buffers and transforms, the block's conditioning
// (mean removal here, mains hum in hum_filter), and Analyse, which runs the stages
// in order. The stages: candidate periods (candidate_periods.cpp), the choice
// among them (candidate_choice.cpp, series_choice), refinement (refinement.cpp),
// the noise floor that scales their thresholds (noise_floor.cpp), and the reading
// from the partial series (partial_series.cpp, moving_pitch.cpp).
#include "sonarix/dsp/pitch_estimator.h"

#include "sonarix/dsp/vector_lanes.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace sonarix::dsp {
namespace {

using namespace lanes;

// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& PlannerMutex() {
  static std::mutex m;
  return m;
}


// A transform length at or above n that FFTW runs fast: among the lengths made of
// the factors 2, 3, 5 and 7 up to 2 % above n, the one with the most different
// factors (the smallest of those). FFTW splits such a length into small radices
// that each have a codelet of their own; a high power of one factor runs slower.
// For a 4096-sample block at 44.1 kHz that is 5880 = 2^3 3 5 7^2 rather than
// 5832 = 2^3 3^6, 12 % less CPU for the transform and its two inverses.
std::size_t FastFftSize(std::size_t n) {
  std::size_t best = 0;
  int bestFactors = 0;
  for (std::size_t m = n; m <= n + n / 50 || best == 0; ++m) {
    std::size_t r = m;
    int factors = 0;
    for (std::size_t f : {2u, 3u, 5u, 7u}) {
      if (r % f == 0) ++factors;
      while (r % f == 0) r /= f;
    }
    if (r == 1 && factors > bestFactors) {
      best = m;
      bestFactors = factors;
    }
  }
  return best;
}

// Below this RMS (in 16-bit sample units, about -66 dBFS) a block is silence.
constexpr double kSilenceRms = 16.0;
// Each eighth of the block must carry at least this share of the loudest
// eighth's energy: a click or a note onset inside the block is not a pitch.
constexpr double kMinSustain = 0.02;
constexpr int kSustainSegments = 8;
// Hum: a reading below kHumNoteMinHz, or none, is tried again with the hum taken
// off when that takes at least kMinHumShare of the energy; the block without it
// is read when it keeps at least kMinNoteShare of the energy and repeats at a
// note above the hum's octaves.
constexpr double kHumNoteMinHz = 75.0;
constexpr double kMinHumShare = 0.02;
constexpr double kMinNoteShare = 0.2;

}  // namespace

PitchEstimator::PitchEstimator(std::size_t blockSamples, double sampleRate, double minHz, double maxHz)
    : hum_(blockSamples, sampleRate), n_(blockSamples), sampleRate_(sampleRate) {
  if (blockSamples < 64 || !(sampleRate > 0) || !(minHz > 0) || !(maxHz > minHz))
    throw std::invalid_argument("PitchEstimator: bad block size, sample rate or range");
  minLag_ = std::max<std::size_t>(2, static_cast<std::size_t>(std::floor(sampleRate / maxHz)));
  maxLag_ = std::min<std::size_t>(n_ / 2, static_cast<std::size_t>(std::ceil(sampleRate / minHz)));
  maxRefineLag_ = n_ - n_ / 3;
  fftSize_ = FastFftSize(n_ + maxLag_ + 1);

  x_.assign(n_, 0.0);
  plain_.assign(n_, 0.0);
  // 4-term Blackman-Harris window: side lobes below -92 dB outside +-4 bins.
  window_.resize(n_);
  windowed_.resize(n_);
  hann_.resize(n_);
  windowSum_ = windowT2_ = windowT2Sq_ = 0;
  for (std::size_t i = 0; i < n_; ++i) {
    const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n_ - 1);
    window_[i] = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
    hann_[i] = 0.5 - 0.5 * std::cos(a);
    const double t = static_cast<double>(i) - 0.5 * static_cast<double>(n_ - 1);
    windowSum_ += window_[i];
    windowT2_ += window_[i] * t * t;
    windowT2Sq_ += window_[i] * window_[i] * t * t;
  }
  energy_.assign(n_ + 1, 0.0);
  grid_.assign(2 * maxLag_ + 2, 0.0f);
  floorScratch_.resize(fftSize_ / 8 + 1);
  shift_.resize(fftSize_ + 2);
  for (std::size_t k = 0; k <= fftSize_ / 2; ++k) {
    // Advancing by half a sample: r(t + 1/2) from the same power spectrum.
    const double a = std::numbers::pi * static_cast<double>(k) / static_cast<double>(fftSize_);
    shift_[2 * k] = static_cast<float>(std::cos(a));
    shift_[2 * k + 1] = static_cast<float>(std::sin(a));
  }
  std::lock_guard<std::mutex> lock(PlannerMutex());
  fftIn_ = fftwf_alloc_real(fftSize_);
  auto* spec = fftwf_alloc_complex(fftSize_ / 2 + 1);
  fftSpec_ = spec;
  halfSpec_ = fftwf_alloc_complex(fftSize_ / 2 + 1);
  halfOut_ = fftwf_alloc_real(fftSize_);
  seriesIn_ = fftwf_alloc_real(n_);
  auto* seriesSpec = fftwf_alloc_complex(n_ / 2 + 1);
  seriesSpec_ = seriesSpec;
  // The Hann window squared at the points of the largest band transform; a
  // smaller transform's points are every second, fourth, .. of them.
  bandWindow_.resize(kMaxBand);
  for (std::size_t q = 0; q < bandWindow_.size(); ++q) {
    const double h = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(q) / static_cast<double>(bandWindow_.size()));
    bandWindow_[q] = h * h;
  }
  bandIn_ = fftwf_alloc_complex(kMaxBand);
  bandOut_ = fftwf_alloc_complex(kMaxBand);
  if (!fftIn_ || !spec || !halfSpec_ || !halfOut_ || !seriesIn_ || !seriesSpec || !bandIn_ || !bandOut_)
    throw std::bad_alloc();
  // Estimated plans: measuring candidate plans takes 0.5 to 2 s for this size, on
  // every start of the program that creates the estimator (before its window can
  // show), and wins 25 to 35 us per block (about 110 us instead of 140), under
  // 0.04 % of a core at ten blocks a second.
  forward_ = fftwf_plan_dft_r2c_1d(static_cast<int>(fftSize_), fftIn_, spec, FFTW_ESTIMATE);
  inverse_ = fftwf_plan_dft_c2r_1d(static_cast<int>(fftSize_), spec, fftIn_, FFTW_ESTIMATE);
  seriesPlan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(n_), seriesIn_, seriesSpec, FFTW_ESTIMATE);
  for (int i = 0; i < kBandSizes; ++i) {
    bandPlans_[i] = fftwf_plan_dft_1d(8 << i, static_cast<fftwf_complex*>(bandIn_), static_cast<fftwf_complex*>(bandOut_),
                                      FFTW_BACKWARD, FFTW_ESTIMATE);
    if (!bandPlans_[i]) throw std::runtime_error("PitchEstimator: FFT plan failed");
  }
  if (!forward_ || !inverse_ || !seriesPlan_) throw std::runtime_error("PitchEstimator: FFT plan failed");
}

PitchEstimator::~PitchEstimator() {
  std::lock_guard<std::mutex> lock(PlannerMutex());
  if (forward_) fftwf_destroy_plan(static_cast<fftwf_plan>(forward_));
  if (inverse_) fftwf_destroy_plan(static_cast<fftwf_plan>(inverse_));
  if (seriesPlan_) fftwf_destroy_plan(static_cast<fftwf_plan>(seriesPlan_));
  for (void* plan : bandPlans_)
    if (plan) fftwf_destroy_plan(static_cast<fftwf_plan>(plan));
  fftwf_free(bandIn_);
  fftwf_free(bandOut_);
  fftwf_free(seriesIn_);
  fftwf_free(seriesSpec_);
  fftwf_free(fftIn_);
  fftwf_free(fftSpec_);
  fftwf_free(halfSpec_);
  fftwf_free(halfOut_);
}

PitchEstimator::Result PitchEstimator::Estimate(const std::int16_t* samples) {
  for (std::size_t i = 0; i < n_; ++i) x_[i] = plain_[i] = samples[i];
  return Read();
}

PitchEstimator::Result PitchEstimator::Estimate(const float* samples) {
  for (std::size_t i = 0; i < n_; ++i) x_[i] = plain_[i] = samples[i];
  return Read();
}


PitchEstimator::Result PitchEstimator::Read() {
  const Result first = Analyse();
  if (first.frequency >= kHumNoteMinHz) return first;
  // Mains hum under a note makes the block repeat at a common subharmonic of the
  // two, in the hum's octaves or below. With the hum taken off, a richer series
  // above it is the note; a low note loses at most its lowest partials and keeps
  // its reading, and a block of hum alone keeps too little to read.
  const HumFilter::Fit hum = hum_.FitHum(plain_.data());
  if (hum.share < kMinHumShare || 1 - hum.share < kMinNoteShare) return first;
  hum_.Subtract(hum, plain_.data(), x_.data());
  const Result without = Analyse(kHumNoteMinHz);
  return without.frequency >= kHumNoteMinHz ? without : first;
}

void PitchEstimator::BlockSpectrum() {
  if (spectrumReady_) return;
  ToFloats(x_.data(), seriesIn_, n_);
  fftwf_execute_dft_r2c(static_cast<fftwf_plan>(seriesPlan_), seriesIn_, static_cast<fftwf_complex*>(seriesSpec_));
  spectrumReady_ = true;
}

PitchEstimator::Result PitchEstimator::Analyse(double floorHz) {
  Result none;
  spectrumReady_ = false;
  relief_ = 1;
  noiseVar_ = -1;
  // Both sums run along the whole block; they are kept in registers and split
  // so that no addition waits on the one just before it.
  Lanes sum0 = {}, sum1 = {};
  std::size_t i0 = 0;
  for (; i0 + 4 <= n_; i0 += 4) {
    sum0 += Load(&x_[i0]);
    sum1 += Load(&x_[i0 + 2]);
  }
  double mean = Sum(sum0 + sum1);
  for (; i0 < n_; ++i0) mean += x_[i0];
  mean /= static_cast<double>(n_);
  // Prefix sums of the squares, two samples per step of the running total.
  double running = 0;
  energy_[0] = 0;
  std::size_t i1 = 0;
  for (; i1 + 2 <= n_; i1 += 2) {
    const double u = x_[i1] - mean, v = x_[i1 + 1] - mean;
    x_[i1] = u;
    x_[i1 + 1] = v;
    const double uu = u * u, vv = v * v;
    energy_[i1 + 1] = running + uu;
    running += uu + vv;
    energy_[i1 + 2] = running;
  }
  for (; i1 < n_; ++i1) {
    x_[i1] -= mean;
    running += x_[i1] * x_[i1];
    energy_[i1 + 1] = running;
  }
  const double total = energy_[n_];
  total_ = total;
  if (total < kSilenceRms * kSilenceRms * static_cast<double>(n_)) return none;

  // Candidate periods: the key maxima of the normalised autocorrelation.
  double keyLag[kMaxKeys];
  double keyVal[kMaxKeys];
  double highest = 0;
  const std::size_t keys = KeyMaxima(keyLag, keyVal, &highest);
  if (keys == 0 || ShortOf(highest, kMinClarity)) return none;

  // The choice among them: the period, and the note's multiple of its frequency.
  double multiple = 1;
  bool mixture = false;
  const double period = ChoosePeriod(keyLag, keyVal, keys, highest, &multiple, &mixture);

  // A pitch must last through the whole block. Its energy is compared across
  // kSustainSegments stretches spread over the block, each at least one period
  // long: over less than a period a low note's energy follows its waveform (most
  // of a bass string's lies in one sharp pulse per period), not its loudness.
  {
    const auto len = std::max(n_ / kSustainSegments, static_cast<std::size_t>(std::ceil(period)));
    double segMin = total, segMax = 0;
    for (int seg = 0; seg < kSustainSegments; ++seg) {
      const std::size_t at = (n_ - len) * static_cast<std::size_t>(seg) / (kSustainSegments - 1);
      const double e = energy_[at + len] - energy_[at];
      segMin = std::min(segMin, e);
      segMax = std::max(segMax, e);
    }
    if (segMin < kMinSustain * segMax) return none;
  }

  // Refinement: the period read precisely from the samples.
  Refined refined;
  if (!RefinePeriod(period, multiple, floorHz, &refined)) return none;

  Result r;
  r.frequency = sampleRate_ / refined.period;
  r.clarity = refined.clarity;
  // The note at a multiple of the period's frequency is read from the same
  // refined period: its own partials are a subset of the period's.
  if (multiple != 1) {
    r.frequency *= multiple;
    return r;
  }
  // The note from its partial series.
  r.frequency = ReadSeries(r.frequency, refined);
  return r;
}

}  // namespace sonarix::dsp
