// Fundamental-frequency estimation for one block of mono samples.
//
// The estimator follows the normalised square difference function (NSDF) of
// P. McLeod and G. Wyvill, "A smarter way to find pitch", Proc. ICMC 2005:
//   n(t) = 2 r(t) / m(t),  r(t) = sum_j x_j x_{j+t},  m(t) = sum_j (x_j^2 + x_{j+t}^2),
// with r computed through one real FFT pair (the autocorrelation theorem) and the
// period taken at the first "key maximum" that comes close to the highest one.
// That coarse period is then refined at integer multiples of itself: a peak k
// periods away carries k times the phase advance, so the same interpolation error
// costs k times fewer cents. Those late peaks are evaluated exactly in the time
// domain in double precision, so rounding in the FFT never limits the result.
// A wide peak (a low note) is placed by a quartic fitted across its top rather
// than by a parabola through three lags, which noise tilts at random.
//
// The period belongs to the whole partial series. A stiff string's partials run
// sharp of whole multiples, so there the first partial, measured on its own under
// a Blackman-Harris window, is the reading: the pitch such a string is tuned by.
//
// A pitch that moves inside the block (vibrato) reads as the mean of the moving
// pitch over the whole block: each partial is followed through the block from its
// band of the spectrum, its phase fitted by a polynomial, and the series fitted to
// the partials' means is the reading.
//
// The stages have files of their own: conditioning (mean removal in
// pitch_estimator.cpp, mains hum in hum_filter), candidate periods
// (candidate_periods.cpp), the choice among them (candidate_choice.cpp and
// series_choice), refinement (refinement.cpp), the noise floor that scales their
// thresholds (noise_floor), and the reading from the partial series
// (partial_series, moving_pitch.cpp).
//
// Everything is allocated by the constructor; Estimate allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sonarix/dsp/hum_filter.h"

namespace sonarix::dsp {

class PitchEstimator {
 public:
  struct Result {
    double frequency = 0;  // hertz; 0 when the block holds no clear pitch
    double clarity = 0;    // NSDF value at the chosen period, 0..1
  };

  // blockSamples: samples per call; sampleRate in hertz. Periods from
  // sampleRate / maxHz to sampleRate / minHz are considered.
  PitchEstimator(std::size_t blockSamples, double sampleRate, double minHz = 26.0, double maxHz = 4700.0);
  ~PitchEstimator();
  PitchEstimator(const PitchEstimator&) = delete;
  PitchEstimator& operator=(const PitchEstimator&) = delete;

  std::size_t BlockSamples() const { return n_; }

  // Reads BlockSamples() samples. Not reentrant: one call at a time per object.
  Result Estimate(const std::int16_t* samples);
  Result Estimate(const float* samples);

 private:
  // Reads x_ (a copy of which the caller has put in plain_) and, where the
  // block's reading lies in the hum's octaves, the block with its hum taken off.
  Result Read();
  // A reading below `floorHz` is of no use to the caller: the analysis stops with
  // no reading as soon as the reading is certain to fall below it.
  Result Analyse(double floorHz = 0);
  // Candidate periods (candidate_periods.cpp): the NSDF of x_ on a half-sample grid
  // into grid_, and its key maxima, at most kMaxKeys, as lags and values, shortest
  // first; their count, and the highest value. Leaves every 4th bin of the power
  // spectrum in floorScratch_ for NoiseVar.
  static constexpr std::size_t kMaxKeys = 64;
  std::size_t KeyMaxima(double* keyLag, double* keyVal, double* highest);

  // The choice among the key maxima (candidate_choice.cpp): the period, and the
  // multiple of its frequency at which the note lies (a ratio of whole numbers
  // where the period is two notes' common one; then *mixture is set).
  double ChoosePeriod(const double* keyLag, const double* keyVal, std::size_t keys, double highest, double* multiple,
                      bool* mixture);

  // Refinement (refinement.cpp) of a candidate `period` whose note lies at
  // `multiple` times its frequency: false when the block shows no steady pitch
  // there, or when its reading is certain to fall below floorHz.
  static constexpr int kCombineLags = 6;
  struct Refined {
    double period = 0;         // the refined period, read from the combined peaks
    double clarity = 0;        // the NSDF at the first refinement peak
    double combinePeriod = 0;  // the period before the peaks were combined
    double lags[kCombineLags] = {}, weights[kCombineLags] = {}, values[kCombineLags] = {};  // the combined peaks
    int count = 0;
    bool decorrelated = false;  // a long lag lost its peak: the pitch moves
  };
  bool RefinePeriod(double period, double multiple, double floorHz, Refined* out);
  // The note read from its partial series (partial_series.cpp), given the refined
  // period's reading `hz`: the first partial of a stiff string, the series' fitted
  // fundamental where the partials disagree with the period, the partials
  // followed through the block where the pitch moves; else `hz` itself.
  double ReadSeries(double hz, const Refined& refined);

  // The noise variance per sample of the block under analysis, from the median
  // of its power spectrum, found when first asked for; sets relief_.
  double NoiseVar();
  // Whether a clarity falls short of a threshold, scaled by the signal's share.
  bool ShortOf(double value, double threshold);

  // The n-point transform of x_ into seriesSpec_, once per analysis.
  void BlockSpectrum();
  // Hann-windowed power of the block at the bin nearest `hz`.
  double HannPower(double hz) const;
  // The multiple of the frequency `hz` that is the note (see series_choice.h),
  // from the block's power at its multiples against the noise floor; a ratio of
  // whole numbers where the period is a multiple of two notes' common one.
  double NoteMultiple(double hz, double noiseVar, bool* mixture);
  double ExactNsdf(std::size_t lag) const;
  // The NSDF at two lags in one pass, each exactly as ExactNsdf gives it.
  void ExactNsdf2(std::size_t shortLag, std::size_t longLag, double* atShort, double* atLong) const;
  // The NSDF at lag - 1, lag and lag + 1 in one pass.
  void ExactNsdf3(std::size_t lag, double* ym, double* y0, double* yp) const;
  // Sub-sample position and value of the local NSDF maximum reached by climbing
  // from the integer lag nearest `predicted`, at most to lag `hi`.
  double PeakNear(double predicted, std::size_t hi, double* value) const;
  // Sub-sample position of the peak at integer lag `lag`, given the NSDF there
  // and at its two neighbours; a fit across the peak reaches at most to lag `hi`.
  double InterpolatePeak(std::size_t lag, double ym, double y0, double yp, std::size_t hi, double* value) const;
  // Frequency of the single partial near `hz` after `steps` Newton steps, and its
  // standard deviation for the given noise variance per sample; false when no
  // peak is found there.
  bool MeasurePartial(double hz, double noiseVar, int steps, double* found, double* sigma);
  // Whether a tone of the given period carries partials of its own beyond those
  // of the period `period / divisor`: the Hann-windowed power at the multiples of
  // 1 / period that are not multiples of divisor / period, against all of them.
  bool HasOwnPartials(double period, int divisor);
  // How far (as a natural log ratio) the fundamental of the partial series fitted
  // to the block's first partials, weighted by power, lies from the reading the
  // period of the given length would give for a steady tone with the same
  // partials, read at the given lags combined with the given weights; the
  // standard deviation of that shift for the given noise variance per sample; the
  // fitted fundamental in hertz; and how far the NSDF values measured at those
  // lags fall short of the steady tone's at most (a moving pitch decorrelates
  // them). False when fewer than two partials are found.
  bool SeriesShift(double hz, double period, const double* combineLags, const double* combineWeights,
                   const double* combineValues, int combineCount, double noiseVar, double* shift, double* sigma,
                   double* fundamental, double* decorrelation);

  // The fundamental of a moving pitch (vibrato): each partial's frequency as the
  // mean of its moving frequency under the parabolic weight of the whole block,
  // from its phase followed through the block, and the stiff-string series fitted
  // to them by power. Uses the spectrum and the partials SeriesShift found; false
  // when too few partials can be followed or the result lies far from `hz`.
  bool MovingPitch(double hz, double* found);

  // The NSDF at the chosen period must reach this for the block to count as pitched.
  static constexpr double kMinClarity = 0.8;
  // A refinement peak several periods away must still be this periodic, or the
  // refinement stops at the previous multiple (vibrato decorrelates long lags).
  static constexpr double kMinRefineClarity = 0.6;
  static constexpr int kMaxPartials = 40;
  static constexpr int kBandSizes = 5;  // band transforms of 8, 16, .. 128 points
  static constexpr int kMaxBand = 8 << (kBandSizes - 1);
  double seriesFreq_[kMaxPartials] = {};   // partials SeriesShift found, hertz; 0: not found
  double seriesPower_[kMaxPartials] = {};  // their power under the window
  int seriesParts_ = 0;
  void* bandIn_ = nullptr;   // one partial's band of the spectrum (fftwf_complex)
  void* bandOut_ = nullptr;  // its analytic signal at evenly spaced times
  void* bandPlans_[kBandSizes] = {};
  std::vector<double> bandWindow_;  // the Hann window squared at the band transform's points

  HumFilter hum_;
  std::vector<double> plain_;  // the block before its hum is taken off
  bool spectrumReady_ = false;
  double relief_ = 1;  // the share of the block's energy above the noise floor, or 1
  double noiseVar_ = -1;  // see NoiseVar; -1 until found for the block under analysis
  double total_ = 0;      // the energy of the block under analysis

  std::size_t n_;           // block length
  std::size_t fftSize_;     // zero-padded length for the linear autocorrelation
  std::size_t minLag_;      // shortest period considered
  std::size_t maxLag_;      // longest period considered
  std::size_t maxRefineLag_;  // longest lag used for refinement (keeps overlap >= n/3)
  double sampleRate_;

  std::vector<double> x_;       // block, mean removed
  std::vector<double> energy_;  // prefix sums of x^2 (n + 1 entries)
  std::vector<double> window_;  // Blackman-Harris, for measuring a single partial
  std::vector<double> windowed_;  // a window times the block
  std::vector<double> hann_;      // Hann window, for telling a period from its multiples
  double windowSum_ = 0, windowT2_ = 0, windowT2Sq_ = 0;  // sum w, sum w t^2, sum w^2 t^2
  std::vector<float> floorScratch_;  // every 4th bin of the power spectrum
  std::vector<float> grid_;     // NSDF at half-sample lags: grid_[i] = n(i / 2)
  std::vector<float> shift_;    // half-sample delay per FFT bin: cosine, sine, cosine, ...
  float* fftIn_ = nullptr;      // FFTW-aligned buffers
  void* fftSpec_ = nullptr;
  void* halfSpec_ = nullptr;    // power spectrum delayed by half a sample
  float* halfOut_ = nullptr;
  float* seriesIn_ = nullptr;   // the block, for its spectrum without padding
  void* seriesSpec_ = nullptr;  // its spectrum (n / 2 + 1 bins)
  void* seriesPlan_ = nullptr;  // fftwf_plan of length n
  void* forward_ = nullptr;     // fftwf_plan
  void* inverse_ = nullptr;
};

}  // namespace sonarix::dsp
