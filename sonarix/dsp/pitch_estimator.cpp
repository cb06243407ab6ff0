#include "sonarix/dsp/pitch_estimator.h"

#include "sonarix/dsp/series_choice.h"
#include "sonarix/dsp/vector_lanes.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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


// The stiff-string series (f_k / k)^2 = a + b k^2, b >= 0, fitted to the
// frequencies of partials k = 1 .. count weighted by their power (0: left out);
// b = 0 with fewer than three partials. False, and a and b untouched, without any.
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

// The value of rank `rank` (0: the smallest) among `count` values that are all
// zero or positive, reordering them. Such floats order as their bit patterns do:
// one pass counts them by their sign and exponent bits, and only those that share
// the wanted value's exponent are then put in order.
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
// A key maximum counts as the period when it reaches this share of the highest one
// (McLeod and Wyvill's constant k). Lower values choose shorter periods sooner.
constexpr double kPickShare = 0.97;
// Each eighth of the block must carry at least this share of the loudest
// eighth's energy: a click or a note onset inside the block is not a pitch.
constexpr double kMinSustain = 0.02;
constexpr int kSustainSegments = 8;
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
// The first partial is measured on its own from this frequency up: from here the
// next partial lies more than 8 bins away, outside the window's main lobe.
constexpr double kMinPartialHz = 95.0;
// It replaces the period's reading when the string is measurably stiff: the
// period sharp of it, and the second partial sharp of twice it, each by more than
// this many standard deviations plus this share of the frequency (0.17 cent), and
// by less than 3 % (beyond that it is not the same note's partial series).
constexpr double kPartialSigmas = 5.0;
constexpr double kPartialMinShift = 1e-4;
constexpr double kPartialMaxShift = 0.03;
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

// Heavy noise lowers every NSDF peak to the share of the block's energy above the
// noise floor (the signal's share): the clarity thresholds are scaled by it when it
// is at least kMinSignalShare (1.8 dB SNR), the noise estimated from the median of
// the power spectrum.
constexpr double kMinSignalShare = 0.6;
// The choice among candidate notes (series_choice.h) is asked for when the NSDF
// at a whole fraction 1/2 .. 1/kMaxFraction of the period reaches this: a note of
// that shorter period sounds in the block.
constexpr double kFractionClarity = 0.3;
constexpr int kMaxFraction = 7;
constexpr int kMaxMultiples = 48;
constexpr int kMaxSubdivision = 3;
// A partial must stand this far above the noise floor's mean to count.
constexpr double kPartialOverFloor = 10.0;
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

void PitchEstimator::BlockSpectrum() {
  if (spectrumReady_) return;
  ToFloats(x_.data(), seriesIn_, n_);
  fftwf_execute_dft_r2c(static_cast<fftwf_plan>(seriesPlan_), seriesIn_, static_cast<fftwf_complex*>(seriesSpec_));
  spectrumReady_ = true;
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
  double multiple = 1;
  bool mixture = false;
  {
    double fraction = -1;
    for (int m = 2; m <= kMaxFraction; ++m) {
      const auto at = static_cast<std::size_t>(std::lround(2 * period / m));
      if (at >= 1 && at < grid_.size()) fraction = std::max(fraction, static_cast<double>(grid_[at]));
    }
    if (fraction >= kFractionClarity * relief_) multiple = NoteMultiple(sampleRate_ / period, NoiseVar(), &mixture);
  }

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
  period = refined.period;
  const double clarity = refined.clarity, combinePeriod = refined.combinePeriod;
  const double* combineLags = refined.lags;
  const double* combineWeights = refined.weights;
  const double* combineValues = refined.values;
  const int combineCount = refined.count;
  const bool decorrelated = refined.decorrelated;

  Result r;
  r.frequency = sampleRate_ / period;
  r.clarity = clarity;
  // The note at a multiple of the period's frequency is read from the same
  // refined period: its own partials are a subset of the period's.
  if (multiple != 1) {
    r.frequency *= multiple;
    return r;
  }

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
  if (r.frequency >= kMinPartialHz) {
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
        return r.frequency - f1 > kPartialSigmas * s1 + kPartialMinShift * r.frequency &&
               r.frequency / f1 - 1 < kPartialMaxShift;
      };
      if (!(MeasurePartial(r.frequency, noiseVar_, 1, &f1, &s1) && sharp() && MeasurePartial(f1, noiseVar_, 2, &f1, &s1) &&
            sharp() && 2 * r.frequency < 0.45 * sampleRate_ && MeasurePartial(2 * r.frequency, noiseVar_, 2, &f2, &s2)))
        return false;
      const double stretch = f2 / (2 * f1) - 1;
      const double spread = std::hypot(s1 / f1, s2 / f2);
      return stretch > kPartialSigmas * spread + kPartialMinShift && stretch < kPartialMaxShift;
    };
    double shift = 0, sd = 0, fundamental = 0, decorrelation = 0;
    const bool series = SeriesShift(r.frequency, combinePeriod, combineLags, combineWeights, combineValues, combineCount,
                                    noiseVar_, &shift, &sd, &fundamental, &decorrelation);
    // The pitch moves when the long lags lose more of their correlation than a
    // steady tone with the same partials would; the partials stand apart from the
    // period when the series fitted to them reads clearly beyond the noise.
    const bool moves = decorrelated || decorrelation >= kMaxSteadyLoss;
    const bool apart = series && std::fabs(shift) > kSeriesSigmas * sd + kSeriesMinShift && std::fabs(shift) < kPartialMaxShift;
    double followed = 0;
    if ((moves || apart) && MovingPitch(r.frequency, &followed)) {
      r.frequency = followed;
    } else if (apart) {
      // No partial could be followed: on a steady stiff string the windowed
      // series' fundamental is the reading, otherwise the period moved by the
      // ratio of that fundamental to what the period would read on a steady tone
      // with the same partials.
      if (decorrelation < kMaxSteadyLoss && stiffString() && std::fabs(fundamental / f1 - 1) < kPartialMaxShift)
        r.frequency = fundamental;
      else
        r.frequency *= std::exp(shift);
    } else if (!series && stiffString()) {
      r.frequency = f1;
    }
  }
  return r;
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

}  // namespace sonarix::dsp

namespace sonarix::dsp {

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

namespace sonarix::dsp {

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
