// Pitch benchmark: our estimator and the peer estimator aubiopitch (its yinfft and
// yin methods) on the same blocks, side by side. Run: build/bench/pitch/pitch_bench
// Every figure is in cents against the frequency that generated the block.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <fftw3.h>
#include <sys/resource.h>
#include <time.h>

#include "sonarix/wav.h"
#include "sonarix/dsp/pitch_estimator.h"
#include "sonarix/tests/room_cases.h"

namespace {

constexpr double kRate = 44100.0;
constexpr std::size_t kBlock = 4096;
using Block = std::vector<std::int16_t>;
using sonarix::dsp::PitchEstimator;

std::mt19937 rng(20240601);

Block Tone(std::size_t n, double hz, int harmonics, double amp, double noiseSigma = 0) {
  std::uniform_real_distribution<double> ph(0, 2 * std::numbers::pi);
  std::normal_distribution<double> noise(0, 1);
  std::vector<double> phase(harmonics);
  for (auto& p : phase) p = ph(rng);
  Block b(n);
  for (std::size_t i = 0; i < n; ++i) {
    double s = 0;
    for (int h = 1; h <= harmonics; ++h)
      if (h * hz < kRate / 2) s += amp / h * std::sin(2 * std::numbers::pi * h * hz * static_cast<double>(i) / kRate + phase[h - 1]);
    if (noiseSigma > 0) s += noiseSigma * noise(rng);
    b[i] = static_cast<std::int16_t>(std::clamp(std::lround(s), -32768L, 32767L));
  }
  return b;
}

// Runs aubiopitch with one analysis per block; returns one frequency per block.
std::vector<double> Peer(const std::vector<Block>& blocks, const char* method) {
  Block all;
  for (const auto& b : blocks) all.insert(all.end(), b.begin(), b.end());
  char dir[] = "/tmp/pitch_bench.XXXXXX";  // a private folder: no name another user can plant first
  const std::string wav = mkdtemp(dir) ? std::string(dir) + "/peer.wav" : std::string();
  sonarix::wav::WriteFile(wav, all);
  const std::string cmd = std::string("aubiopitch -i ") + wav + " -B 4096 -H 4096 -u Hz -T samples -p " + method;
  std::vector<double> out(blocks.size(), 0.0);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  double t, f;
  while (std::fscanf(p, "%lf %lf", &t, &f) == 2) {
    const auto i = static_cast<std::size_t>(std::llround(t / kBlock));
    if (i < out.size()) out[i] = f;
  }
  pclose(p);
  std::remove(wav.c_str());
  std::remove(dir);
  return out;
}

double Cents(double est, double ref) { return est > 0 ? 1200.0 * std::log2(est / ref) : NAN; }

struct Stats {
  double median = NAN, worst = NAN, spread = NAN;
  int missed = 0, gross = 0, n = 0;
};

Stats Score(const std::vector<double>& est, const std::vector<double>& ref) {
  Stats s;
  std::vector<double> err, signedErr;
  for (std::size_t i = 0; i < est.size(); ++i) {
    ++s.n;
    const double c = Cents(est[i], ref[i]);
    if (std::isnan(c)) { ++s.missed; continue; }
    if (std::fabs(c) > 50) { ++s.gross; continue; }
    err.push_back(std::fabs(c));
    signedErr.push_back(c);
  }
  if (err.empty()) return s;
  std::sort(err.begin(), err.end());
  s.median = err[err.size() / 2];
  s.worst = err.back();
  double mean = 0;
  for (double c : signedErr) mean += c;
  mean /= static_cast<double>(signedErr.size());
  double var = 0;
  for (double c : signedErr) var += (c - mean) * (c - mean);
  s.spread = std::sqrt(var / std::max<std::size_t>(1, signedErr.size() - 1));
  return s;
}

std::vector<double> Ours(PitchEstimator& pe, const std::vector<Block>& blocks) {
  std::vector<double> out;
  for (const auto& b : blocks) out.push_back(pe.Estimate(b.data()).frequency);
  return out;
}

void PrintStats(const char* name, const Stats& s) {
  std::printf("  %-8s median %9.4f  worst %9.4f  gross %4d  no pitch %4d  of %d\n", name, s.median, s.worst, s.gross,
              s.missed, s.n);
}

void BlockSizeStudy() {
  std::printf("\n== Block size: the lowest notes (27.5 to 35 Hz, 6 harmonics, 30 dB SNR) ==\n");
  std::printf("%7s %9s %14s %10s %10s %10s\n", "samples", "block ms", "centre age ms", "found %", "median c", "cost us");
  for (std::size_t n : {2048u, 3072u, 4096u, 6144u, 8192u}) {
    PitchEstimator pe(n, kRate);
    std::vector<double> est, ref;
    for (int i = 0; i < 200; ++i) {
      const double hz = 27.5 * std::pow(35.0 / 27.5, i / 199.0);
      const Block b = Tone(n, hz, 6, 8000, 8000 / std::sqrt(2.0) / std::sqrt(1000.0));
      est.push_back(pe.Estimate(b.data()).frequency);
      ref.push_back(hz);
    }
    const Stats s = Score(est, ref);
    const Block b = Tone(n, 440, 6, 8000);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 500; ++i) pe.Estimate(b.data());
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / 500;
    std::printf("%7zu %9.1f %14.1f %10.1f %10.3f %10.1f\n", n, 1000.0 * n / kRate, 500.0 * n / kRate,
                100.0 * (s.n - s.missed - s.gross) / s.n, s.median, us);
  }
}

void Clean() {
  std::printf("\n== Clean tones, 30 to 4200 Hz (|error| in cents) ==\n");
  for (int harmonics : {1, 8}) {
    std::vector<Block> blocks;
    std::vector<double> ref;
    for (int i = 0; i < 400; ++i) {
      const double hz = 30.0 * std::pow(4200.0 / 30.0, i / 399.0);
      blocks.push_back(Tone(kBlock, hz, harmonics, harmonics == 1 ? 12000 : 9000));
      ref.push_back(hz);
    }
    PitchEstimator pe(kBlock, kRate);
    std::printf("%s\n", harmonics == 1 ? " pure tones" : " 8 harmonics at 1/h amplitude");
    PrintStats("ours", Score(Ours(pe, blocks), ref));
    PrintStats("yinfft", Score(Peer(blocks, "yinfft"), ref));
    PrintStats("yin", Score(Peer(blocks, "yin"), ref));
  }
}

void Noisy() {
  std::printf("\n== White noise at 20 dB SNR: spread (standard deviation) of the error in cents ==\n");
  std::printf("  Cramer-Rao bound for %zu samples: std(f) = fs/(2 pi) sqrt(12 / (N (N^2 - 1) sum_h h^2 SNR_h))\n", kBlock);
  std::printf("%9s %4s %10s %10s %8s %10s %10s\n", "Hz", "harm", "ours", "CRB", "ours/CRB", "yinfft", "yin");
  PitchEstimator pe(kBlock, kRate);
  for (double hz : {30.0, 55.0, 110.0, 220.0, 440.0, 880.0, 1760.0, 3520.0, 4186.0}) {
    for (int harmonics : {1, 4}) {
      const double amp = 8000;
      double power = 0;
      for (int h = 1; h <= harmonics; ++h) power += (amp / h) * (amp / h) / 2;
      const double sigma = std::sqrt(power / 100.0);
      double info = 0;
      for (int h = 1; h <= harmonics; ++h)
        if (h * hz < kRate / 2) info += h * h * (amp / h) * (amp / h) / 2 / (sigma * sigma);
      const double N = kBlock;
      const double crbHz = kRate / (2 * std::numbers::pi) * std::sqrt(12.0 / (info * N * (N * N - 1)));
      const double crbCents = 1200.0 * std::log2(1 + crbHz / hz);
      std::vector<Block> blocks;
      std::vector<double> ref;
      for (int t = 0; t < 200; ++t) {
        blocks.push_back(Tone(kBlock, hz, harmonics, amp, sigma));
        ref.push_back(hz);
      }
      const Stats o = Score(Ours(pe, blocks), ref);
      const Stats y = Score(Peer(blocks, "yinfft"), ref);
      const Stats z = Score(Peer(blocks, "yin"), ref);
      std::printf("%9.1f %4d %10.4f %10.4f %8.2f %10.4f %10.4f%s\n", hz, harmonics, o.spread, crbCents, o.spread / crbCents,
                  y.spread, z.spread, o.missed + o.gross ? "  (misses or gross errors)" : "");
    }
  }
}

void Unpitched() {
  std::printf("\n== Blocks without a pitch: share reported as no pitch ==\n");
  std::normal_distribution<double> noise(0, 1);
  std::uniform_int_distribution<int> offset(0, static_cast<int>(kBlock) - 900);
  struct Kind {
    const char* name;
    std::vector<Block> blocks;
  };
  std::vector<Kind> kinds = {{"silence", {}}, {"white noise", {}}, {"clicks", {}}};
  for (int i = 0; i < 300; ++i) {
    Block b(kBlock, 0);
    if (i % 2) for (auto& v : b) v = static_cast<std::int16_t>(std::lround(3 * noise(rng)));  // -80 dBFS hiss
    kinds[0].blocks.push_back(b);
    const double level = 30.0 * std::pow(10000.0 / 30.0, (i % 30) / 29.0);
    for (auto& v : b) v = static_cast<std::int16_t>(std::clamp(level * noise(rng), -32768.0, 32767.0));
    kinds[1].blocks.push_back(b);
    std::fill(b.begin(), b.end(), 0);
    const int at = offset(rng);
    const double hz = 800 + 40 * (i % 40);
    for (int n = 0; n < 880; ++n)  // a ringing 20 ms click, or a single-sample tick
      b[at + n] = static_cast<std::int16_t>(i % 3 == 0 ? (n == 0 ? 20000 : 0)
                                                       : 20000 * std::exp(-n / 150.0) * std::sin(2 * std::numbers::pi * hz * n / kRate));
    kinds[2].blocks.push_back(b);
  }
  PitchEstimator pe(kBlock, kRate);
  std::printf("%14s %10s %10s %10s\n", "", "ours %", "yinfft %", "yin %");
  for (auto& k : kinds) {
    auto share = [&](const std::vector<double>& f) {
      return 100.0 * static_cast<double>(std::count_if(f.begin(), f.end(), [](double v) { return !(v >= 13.5); })) /
             static_cast<double>(f.size());
    };
    std::printf("%14s %10.1f %10.1f %10.1f\n", k.name, share(Ours(pe, k.blocks)), share(Peer(k.blocks, "yinfft")),
                share(Peer(k.blocks, "yin")));
  }
}

void Cost() {
  std::printf("\n== Cost of one block (4096 samples, %.1f ms of sound) ==\n", 1000.0 * kBlock / kRate);
  PitchEstimator pe(kBlock, kRate);
  // Steady tones, and tones with a violinist's vibrato (+-30 cents at 5.5 Hz),
  // which take the estimator's path for a moving pitch.
  struct Case {
    double hz, vibratoCents;
  };
  for (const Case c : {Case{30, 0}, Case{440, 0}, Case{4186, 0}, Case{196, 30}, Case{659.3, 30}, Case{2093, 30}}) {
    const double hz = c.hz;
    Block b = Tone(kBlock, hz, 6, 8000);
    if (c.vibratoCents > 0) {
      double cycles = 0;
      for (std::size_t i = 0; i < kBlock; ++i) {
        double s = 0;
        for (int h = 1; h <= 6; ++h)
          if (h * hz < kRate / 2) s += 8000.0 / h * std::sin(2 * std::numbers::pi * h * cycles);
        b[i] = static_cast<std::int16_t>(std::lround(s));
        cycles += hz * std::pow(2.0, c.vibratoCents / 1200 * std::sin(2 * std::numbers::pi * 5.5 * static_cast<double>(i) / kRate)) / kRate;
      }
    }
    std::vector<double> times;
    // CPU time of this thread: on a shared machine wall time counts the others' turns.
    auto cpuMicros = [] {
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return 1e6 * static_cast<double>(t.tv_sec) + 1e-3 * static_cast<double>(t.tv_nsec);
    };
    for (int r = 0; r < 15; ++r) {
      const double t0 = cpuMicros();
      for (int i = 0; i < 200; ++i) pe.Estimate(b.data());
      times.push_back((cpuMicros() - t0) / 200);
    }
    std::sort(times.begin(), times.end());
    std::printf("  %7.1f Hz%-18s: median %6.1f us per call, %6.0f times faster than real time\n", hz,
                c.vibratoCents > 0 ? " +-30 cent vibrato" : "", times[7], 1e6 * kBlock / kRate / times[7]);
  }
}


// --- Real instruments ------------------------------------------------------------
//
// A corpus rendered by render_corpus.py from the General MIDI soundfont (reverb and
// chorus off) into a cache folder. Blocks are taken every 100 ms inside each held
// note and scored against the frequency of the fundamental actually present in that
// block, measured offline from each partial's phase slope over the block (below).

struct NoteSpan {
  std::string instrument;
  int midi = 0;
  double onset = 0, release = 0;
};

// The pitch found by the reference method, and the stiffness of its partial series.
struct Reference {
  double hz = 0;
  double stretch = 0;  // B
};

// The pitch present in samples [start, start + kBlock) of a longer recording,
// from each partial's phase slope over exactly those samples: the partial is cut
// out of the recording's spectrum as a band reaching halfway to its neighbours
// (flat over the inner 60 %, raised-cosine edges), which gives its analytic
// signal at every sample, filtered with the recording around the block rather
// than the block alone; a straight line fitted to its unwrapped phase over the
// block gives its frequency, the mean of its moving frequency under the weight
// (1 - tau^2) of a steady-tone fit to the whole block. The fundamental of a
// stiff-string series f_k = k f1 sqrt((1 + B k^2) / (1 + B)), B >= 0, fitted to
// partials 1 to 12 (below 5 kHz, within 40 dB of the loudest) weighted by their
// power over the block, is the reference. Where the partials move apart (a bowed
// string's partials swell and sweep each in its own way under vibrato), each is
// still measured over the whole block with the same weight.
class PhaseSlope {
 public:
  static constexpr std::size_t kContext = 8192, kRamp = 2048, kSeg = kBlock + 2 * kContext;

  PhaseSlope()
      : in_(fftw_alloc_real(kSeg)),
        spec_(fftw_alloc_complex(kSeg / 2 + 1)),
        band_(fftw_alloc_complex(kSeg)),
        out_(fftw_alloc_complex(kSeg)),
        forward_(fftw_plan_dft_r2c_1d(static_cast<int>(kSeg), in_, spec_, FFTW_ESTIMATE)),
        backward_(fftw_plan_dft_1d(static_cast<int>(kSeg), band_, out_, FFTW_BACKWARD, FFTW_ESTIMATE)) {}
  ~PhaseSlope() {
    fftw_destroy_plan(forward_);
    fftw_destroy_plan(backward_);
    fftw_free(in_);
    fftw_free(spec_);
    fftw_free(band_);
    fftw_free(out_);
  }
  PhaseSlope(const PhaseSlope&) = delete;
  PhaseSlope& operator=(const PhaseSlope&) = delete;

  // samples: the recording (as doubles); 0 when no series is found near nominalHz.
  Reference Of(const std::vector<double>& samples, std::size_t start, double nominalHz) {
    Reference none;
    for (std::size_t i = 0; i < kSeg; ++i) {
      const auto at = static_cast<std::ptrdiff_t>(start + i) - static_cast<std::ptrdiff_t>(kContext);
      double v = at >= 0 && at < static_cast<std::ptrdiff_t>(samples.size()) ? samples[static_cast<std::size_t>(at)] : 0.0;
      // Ramps at the far ends of the context keep the transform's wrap-around away.
      const std::size_t edge = std::min(i, kSeg - 1 - i);
      if (edge < kRamp) v *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(edge) / kRamp);
      in_[i] = v;
    }
    fftw_execute(forward_);
    const double binHz = kRate / static_cast<double>(kSeg);
    // Seed: the strongest of the first four partials within 70 cents of their places.
    double base = 0, strongest = -1;
    for (int k = 1; k <= 4 && k * nominalHz < 0.45 * kRate; ++k) {
      const auto lo = static_cast<std::size_t>(k * nominalHz * std::pow(2.0, -70 / 1200.0) / binHz);
      const auto hi = static_cast<std::size_t>(k * nominalHz * std::pow(2.0, 70 / 1200.0) / binHz) + 1;
      for (std::size_t j = lo; j <= hi; ++j) {
        const double p = spec_[j][0] * spec_[j][0] + spec_[j][1] * spec_[j][1];
        if (p > strongest) {
          strongest = p;
          base = static_cast<double>(j) * binHz / k;
        }
      }
    }
    std::vector<double> freq, power;
    double a = base * base, b = 0;  // (f_k / k)^2 = a + b k^2
    auto refit = [&](const std::vector<double>& weight) {
      double s0 = 0, s1 = 0, s2 = 0, t0 = 0, t1 = 0;
      int used = 0;
      for (std::size_t i = 0; i < freq.size(); ++i) {
        if (!(weight[i] > 0)) continue;
        const double k = static_cast<double>(i + 1), y = (freq[i] / k) * (freq[i] / k), u = k * k;
        s0 += weight[i];
        s1 += weight[i] * u;
        s2 += weight[i] * u * u;
        t0 += weight[i] * y;
        t1 += weight[i] * u * y;
        ++used;
      }
      if (!(s0 > 0)) return;
      const double det = s0 * s2 - s1 * s1;
      b = used >= 3 && det > 1e-12 * s0 * s2 ? std::max(0.0, (s0 * t1 - s1 * t0) / det) : 0.0;
      a = (t0 - b * s1) / s0;
    };
    for (int k = 1; k <= 12; ++k) {
      const double f0 = std::sqrt(a), predicted = std::sqrt(a + b * k * k) * k;
      if (predicted > std::min(5000.0, 0.45 * kRate)) break;
      std::fill(&band_[0][0], &band_[0][0] + 2 * kSeg, 0.0);
      const double halfBand = 0.5 * f0, flat = 0.3 * f0;
      const auto lo = static_cast<std::size_t>(std::max(1.0, std::ceil((predicted - halfBand) / binHz)));
      const auto hi = static_cast<std::size_t>(std::floor((predicted + halfBand) / binHz));
      for (std::size_t j = lo; j <= hi && j <= kSeg / 2; ++j) {
        const double off = std::fabs(static_cast<double>(j) * binHz - predicted);
        const double g = off <= flat ? 1.0 : 0.5 + 0.5 * std::cos(std::numbers::pi * (off - flat) / (halfBand - flat));
        band_[j][0] = g * spec_[j][0];
        band_[j][1] = g * spec_[j][1];
      }
      fftw_execute(backward_);
      // The phase relative to the predicted partial, unwrapped, and a line through it.
      const double w = 2 * std::numbers::pi * predicted / kRate;
      double prev = 0, sp = 0, stp = 0, energy = 0;
      const double c = 0.5 * static_cast<double>(kBlock - 1);
      for (std::size_t i = 0; i < kBlock; ++i) {
        const std::size_t at = kContext + i;
        const double th = w * static_cast<double>(i);
        const double re = out_[at][0] * std::cos(th) + out_[at][1] * std::sin(th);
        const double im = out_[at][1] * std::cos(th) - out_[at][0] * std::sin(th);
        double ph = std::atan2(im, re);
        if (i > 0) ph = prev + std::remainder(ph - prev, 2 * std::numbers::pi);
        prev = ph;
        const double t = static_cast<double>(i) - c;
        sp += ph;
        stp += t * ph;
        energy += out_[at][0] * out_[at][0] + out_[at][1] * out_[at][1];
      }
      double st2 = 0;
      for (std::size_t i = 0; i < kBlock; ++i) st2 += (static_cast<double>(i) - c) * (static_cast<double>(i) - c);
      const double slope = stp / st2;  // the mean of t is 0
      const double f = (w + slope) * kRate / (2 * std::numbers::pi);
      const bool near = std::fabs(f - predicted) < 0.3 * f0;
      freq.push_back(near ? f : predicted);
      power.push_back(near ? energy / kBlock : 0.0);
      refit(power);
    }
    if (power.empty()) return none;
    const double loudest = *std::max_element(power.begin(), power.end());
    for (auto& p : power)
      if (p < 1e-4 * loudest) p = 0;
    if (!(loudest > 0)) return none;
    refit(power);
    Reference r;
    r.hz = std::sqrt(a + b);
    r.stretch = a > 0 ? b / a : 0;
    if (!std::isfinite(r.hz) || std::fabs(1200 * std::log2(r.hz / nominalHz)) > 70) return none;
    return r;
  }

 private:
  double* in_;
  fftw_complex* spec_;
  fftw_complex* band_;
  fftw_complex* out_;
  fftw_plan forward_, backward_;
};

// Checks the reference fit on synthetic tones whose pitch is known at every
// sample: steady, with a stiff-string partial series, and with vibrato, where the
// target is the mean of the moving frequency under the weight (1 - tau^2) of an
// unwindowed constant-pitch fit. Also shows how far our reading sits from it.
void ReferenceCheck() {
  std::printf("\n== Reference fit on synthetic tones (cents; 200 blocks each, 10 partials at 1/k) ==\n");
  std::printf("%-34s %12s %12s %12s %12s\n", "", "ref median", "ref worst", "ours median", "ours worst");
  PhaseSlope reference;
  PitchEstimator pe(kBlock, kRate);
  constexpr std::size_t kLong = kBlock + 2 * PhaseSlope::kContext, kFrom = PhaseSlope::kContext;
  std::uniform_real_distribution<double> unit(0, 1);
  struct Kind {
    const char* name;
    double b, depthCents, rateHz;
  };
  for (const Kind k : {Kind{"steady", 0, 0, 0}, Kind{"stiff string (B = 1e-3)", 1e-3, 0, 0},
                       Kind{"vibrato +-25 cents at 5.5 Hz", 0, 25, 5.5}, Kind{"vibrato +-15 cents at 7 Hz", 0, 15, 7}}) {
    std::vector<double> refErr, ourErr;
    for (int i = 0; i < 200; ++i) {
      const double f1 = 80 * std::pow(1000.0 / 80, unit(rng));
      const double vph = 2 * std::numbers::pi * unit(rng);
      std::vector<double> phase(10);
      for (auto& p : phase) p = 2 * std::numbers::pi * unit(rng);
      std::vector<double> whole(kLong);
      double theta = 0, target = 0, weight = 0;  // theta: phase of f1 in cycles
      for (std::size_t n = 0; n < kLong; ++n) {
        const double t = static_cast<double>(n) / kRate;
        const double inst = f1 * std::pow(2.0, k.depthCents / 1200 * std::sin(2 * std::numbers::pi * k.rateHz * t + vph));
        const double tau = (static_cast<double>(n) - static_cast<double>(kFrom) - 0.5 * (kBlock - 1)) / (0.5 * kBlock);
        if (std::fabs(tau) < 1) {
          target += (1 - tau * tau) * inst;
          weight += 1 - tau * tau;
        }
        double s = 0;
        for (int h = 1; h <= 10; ++h) {
          const double stretch = std::sqrt((1 + k.b * h * h) / (1 + k.b));
          if (h * f1 * stretch < 0.45 * kRate) s += 6000.0 / h * std::sin(2 * std::numbers::pi * h * stretch * theta + phase[h - 1]);
        }
        whole[n] = std::round(s);
        theta += inst / kRate;
      }
      target /= weight;
      Block b(kBlock);
      for (std::size_t n = 0; n < kBlock; ++n) b[n] = static_cast<std::int16_t>(whole[kFrom + n]);
      const double nominal = f1 * std::pow(2.0, (unit(rng) - 0.5) * 40 / 1200);
      const Reference r = reference.Of(whole, kFrom, nominal);
      refErr.push_back(r.hz > 0 ? std::fabs(1200 * std::log2(r.hz / target)) : 1e9);
      const double o = pe.Estimate(b.data()).frequency;
      ourErr.push_back(o > 0 ? std::fabs(1200 * std::log2(o / target)) : 1e9);
    }
    std::sort(refErr.begin(), refErr.end());
    std::sort(ourErr.begin(), ourErr.end());
    std::printf("%-34s %12.4f %12.4f %12.4f %12.4f\n", k.name, refErr[100], refErr.back(), ourErr[100], ourErr.back());
  }
}

std::string CorpusDir(const char* given) {
  const std::string dir = given ? given : CORPUS_DIR;
  if (FILE* f = std::fopen((dir + "/notes.csv").c_str(), "r")) {
    std::fclose(f);
    return dir;
  }
  std::fprintf(stderr, "rendering the instrument corpus into %s ...\n", dir.c_str());
  const std::string cmd = std::string("/usr/bin/python3 ") + RENDER_SCRIPT + " '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "rendering failed: %s\n", cmd.c_str());
    std::exit(1);
  }
  return dir;
}

void Instruments(const char* corpusArg) {
  const auto t0 = std::chrono::steady_clock::now();
  const std::string dir = CorpusDir(corpusArg);
  std::vector<NoteSpan> notes;
  {
    FILE* f = std::fopen((dir + "/notes.csv").c_str(), "r");
    char name[64];
    NoteSpan s;
    while (f && std::fscanf(f, " %63[^,],%d,%lf,%lf", name, &s.midi, &s.onset, &s.release) == 4) {
      s.instrument = name;
      notes.push_back(s);
    }
    if (f) std::fclose(f);
  }
  // Voiced blocks: whole blocks inside the held part of a note, from 150 ms after
  // the note-on (past the attack transient) to the note-off (before the release
  // tail), every 100 ms, no more than 30 dB below the note's loudest such block,
  // and louder than -60 dBFS (RMS 33), the noise of a quiet room through a
  // microphone: the soundfont's highest piano notes fade below it within 0.5 s.
  constexpr double kAttack = 0.150, kHop = 0.100, kFloorDb = 30, kFloorRms = 32768 * 0.001;
  struct Item {
    std::string instrument;
    int midi;
    double ref;
    double share;
    double age;  // seconds from the note-on to the block's start
  };
  std::vector<Item> items;
  std::vector<Block> blocks;
  std::vector<std::string> order;
  std::string loaded;
  Block wav;
  int refFailed = 0, quiet = 0, faint = 0;
  // The reference fits are slow; they are kept beside the corpus they belong to.
  const std::string refCache = dir + "/reference_v4.txt";
  PhaseSlope reference;
  std::vector<double> samples;
  std::vector<std::pair<double, double>> refs;
  if (FILE* f = std::fopen(refCache.c_str(), "r")) {
    double hz, stretch;
    while (std::fscanf(f, "%lf %lf", &hz, &stretch) == 2) refs.emplace_back(hz, stretch);
    std::fclose(f);
  }
  const std::size_t cached = refs.size();
  std::size_t candidate = 0;
  for (const auto& note : notes) {
    if (note.instrument != loaded) {
      std::string file = note.instrument;
      std::replace(file.begin(), file.end(), ' ', '_');
      wav = sonarix::wav::ReadFile(dir + "/" + file + ".wav");
      samples.assign(wav.begin(), wav.end());
      loaded = note.instrument;
      order.push_back(loaded);
    }
    std::vector<Block> noteBlocks;
    std::vector<std::size_t> starts;
    std::vector<double> rms;
    for (double t = note.onset + kAttack;; t += kHop) {
      const auto start = static_cast<std::size_t>(std::llround(t * kRate));
      if (start + kBlock > static_cast<std::size_t>(std::llround(note.release * kRate)) || start + kBlock > wav.size()) break;
      noteBlocks.emplace_back(wav.begin() + static_cast<std::ptrdiff_t>(start), wav.begin() + static_cast<std::ptrdiff_t>(start + kBlock));
      starts.push_back(start);
      double e = 0;
      for (auto v : noteBlocks.back()) e += static_cast<double>(v) * v;
      rms.push_back(std::sqrt(e / kBlock));
    }
    const double loudest = rms.empty() ? 0 : *std::max_element(rms.begin(), rms.end());
    const double nominal = 440.0 * std::pow(2.0, (note.midi - 69) / 12.0);
    for (std::size_t i = 0; i < noteBlocks.size(); ++i) {
      const double age = kAttack + kHop * static_cast<double>(i);
      if (rms[i] < loudest * std::pow(10.0, -kFloorDb / 20)) { ++quiet; continue; }
      Reference r;
      if (candidate < cached) {
        r.hz = refs[candidate].first;
        r.stretch = refs[candidate].second;
      } else {
        r = reference.Of(samples, starts[i], nominal);
        refs.emplace_back(r.hz, r.stretch);
      }
      ++candidate;
      if (r.hz <= 0) { ++refFailed; continue; }
      if (rms[i] < kFloorRms) { ++faint; continue; }
      items.push_back({note.instrument, note.midi, r.hz, r.stretch, age});
      blocks.push_back(std::move(noteBlocks[i]));
    }
  }
  if (refs.size() > cached) {
    if (FILE* f = std::fopen(refCache.c_str(), "w")) {
      for (const auto& [hz, stretch] : refs) std::fprintf(f, "%.9f %.6g\n", hz, stretch);
      std::fclose(f);
    }
  }
  const double refSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  PitchEstimator pe(kBlock, kRate);
  const auto ours = Ours(pe, blocks);
  const auto yinfft = Peer(blocks, "yinfft");
  const auto yin = Peer(blocks, "yin");

  if (const char* dump = std::getenv("PITCH_BENCH_DUMP")) {
    // One line per voiced block, for a closer look at single notes.
    if (FILE* f = std::fopen(dump, "w")) {
      for (std::size_t i = 0; i < items.size(); ++i)
        std::fprintf(f, "%s,%d,%.3f,%.6f,%.4g,%.6f,%.6f,%.6f\n", items[i].instrument.c_str(), items[i].midi, items[i].age,
                     items[i].ref, items[i].share, ours[i], yinfft[i], yin[i]);
      std::fclose(f);
    }
  }
  std::printf("\n== Real instruments (General MIDI soundfont, reverb and chorus off) ==\n");
  std::printf("  %zu voiced blocks of %zu samples from %zu notes; left out: %d blocks more than %.0f dB below the note's peak,\n"
              "  %d below -60 dBFS, %d without a reference fit. Reference: the fundamental of a stiff-string partial series\n"
              "  fitted to each partial's phase slope over the same samples (see PhaseSlope).\n"
              "  median = median |error| in cents over blocks with a reading; gross = over 50 cents off or no reading,\n"
              "  in %% of voiced blocks (octave and fifth errors in brackets: within 50 cents of 2x, 1/2x, 3/2x, 2/3x, 3x, 1/3x).\n",
              blocks.size(), kBlock, notes.size(), quiet, kFloorDb, faint, refFailed);
  std::printf("%-14s %6s | %8s %6s %8s | %8s %6s %8s | %8s %6s %8s\n", "", "blocks", "ours", "gross", "(oct/5)", "yinfft",
              "gross", "(oct/5)", "yin", "gross", "(oct/5)");
  auto row = [&](const std::string& label, auto pick) {
    std::size_t count = 0;
    std::printf("%-14s", label.c_str());
    std::vector<std::vector<double>> all = {ours, yinfft, yin};
    std::string cells;
    for (const auto& est : all) {
      std::vector<double> err;
      int gross = 0, octave = 0;
      count = 0;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!pick(items[i])) continue;
        ++count;
        const double c = est[i] > 0 ? 1200 * std::log2(est[i] / items[i].ref) : NAN;
        if (!std::isnan(c)) err.push_back(std::fabs(c));
        if (std::isnan(c) || std::fabs(c) > 50) {
          ++gross;
          for (double ratio : {2.0, 0.5, 1.5, 2.0 / 3.0, 3.0, 1.0 / 3.0})
            if (!std::isnan(c) && std::fabs(c - 1200 * std::log2(ratio)) < 50) ++octave;
        }
      }
      std::sort(err.begin(), err.end());
      const double med = err.empty() ? NAN : err[err.size() / 2];
      char buf[64];
      std::snprintf(buf, sizeof buf, " | %8.3f %5.2f%% %8d", med, count ? 100.0 * gross / count : 0.0, octave);
      cells += buf;
    }
    std::printf(" %6zu%s\n", count, cells.c_str());
  };
  for (const auto& name : order) row(name, [&](const Item& it) { return it.instrument == name; });
  row("all", [](const Item&) { return true; });
  std::printf("  (rendering and reference fits took %.1f s in all)\n", refSeconds);
}

// The room classes of sonarix/tests/room_cases.h (hum, two notes, heavy noise,
// sines near the top, the lowest notes), tuning and held-out sets, ours beside
// aubiopitch yinfft and yin on the same blocks: the share of blocks read right
// (within 50 cents; of either note for two; no reading above C8 counts as right)
// and the median |error| in cents over blocks with a reading. With
// PITCH_BENCH_SVG=path, a bar chart of the shares is written there.
void Rooms() {
  std::printf("\n== Room sounds: %% of blocks read right, median |error| in cents ==\n");
  std::printf("  %-8s %-12s %6s | %7s %8s | %7s %8s | %7s %8s\n", "set", "class", "blocks", "ours %", "median",
              "yinfft %", "median", "yin %", "median");
  struct Bar {
    std::string label;
    double ours, yinfft;
  };
  std::vector<Bar> bars;
  for (const auto set : {room_cases::Set::Tuning, room_cases::Set::HeldOut}) {
    const char* setName = set == room_cases::Set::Tuning ? "tuning" : "held-out";
    PitchEstimator pe(kBlock, kRate);
    for (const auto& cls : room_cases::All(set)) {
      std::vector<Block> blocks;
      for (const auto& c : cls.cases) blocks.push_back(c.block);
      const std::vector<double> ours = Ours(pe, blocks), yinfft = Peer(blocks, "yinfft"), yin = Peer(blocks, "yin");
      auto score = [&](const std::vector<double>& got, double* median) {
        int right = 0;
        std::vector<double> err;
        for (std::size_t i = 0; i < got.size(); ++i) {
          if (room_cases::Right(cls.cases[i], got[i])) ++right;
          const double e = room_cases::ErrorCents(cls.cases[i], got[i]);
          if (!std::isnan(e)) err.push_back(std::fabs(e));
        }
        std::sort(err.begin(), err.end());
        *median = err.empty() ? NAN : err[err.size() / 2];
        return 100.0 * right / static_cast<double>(got.size());
      };
      double mo, my, mn;
      const double so = score(ours, &mo), sy = score(yinfft, &my), sn = score(yin, &mn);
      std::printf("  %-8s %-12s %6zu | %7.1f %8.3f | %7.1f %8.3f | %7.1f %8.3f\n", setName, cls.name.c_str(),
                  blocks.size(), so, mo, sy, my, sn, mn);
      if (set == room_cases::Set::HeldOut) bars.push_back({cls.name, so, sy});
    }
  }
  const char* svg = std::getenv("PITCH_BENCH_SVG");
  if (!svg) return;
  FILE* f = std::fopen(svg, "w");
  if (!f) return;
  const int w = 640, h = 300, left = 50, top = 40, plotH = 200, group = (w - left - 20) / static_cast<int>(bars.size());
  std::fprintf(f, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" font-family=\"sans-serif\" "
               "font-size=\"12\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n", w, h);
  std::fprintf(f, "<text x=\"%d\" y=\"20\" font-size=\"14\">Blocks read within 50 cents, held-out room sounds (%%)</text>\n", left);
  for (int pct = 0; pct <= 100; pct += 25) {
    const double y = top + plotH * (1 - pct / 100.0);
    std::fprintf(f, "<line x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n", left, w - 20, y, y);
    std::fprintf(f, "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%d</text>\n", left - 6, y + 4, pct);
  }
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const int x = left + static_cast<int>(i) * group;
    const double values[2] = {bars[i].ours, bars[i].yinfft};
    const char* colours[2] = {"#1f77b4", "#ff7f0e"};
    for (int k = 0; k < 2; ++k) {
      const double bh = plotH * values[k] / 100;
      std::fprintf(f, "<rect x=\"%d\" y=\"%.1f\" width=\"%d\" height=\"%.1f\" fill=\"%s\"/>\n", x + 8 + k * (group / 2 - 6),
                   top + plotH - bh, group / 2 - 10, bh, colours[k]);
    }
    std::fprintf(f, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">%s</text>\n", x + group / 2, top + plotH + 16,
                 bars[i].label.c_str());
  }
  std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"#1f77b4\"/><text x=\"%d\" y=\"%d\">ours</text>\n",
               left, h - 24, left + 16, h - 14);
  std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"#ff7f0e\"/><text x=\"%d\" y=\"%d\">aubiopitch "
               "yinfft</text>\n</svg>\n", left + 70, h - 24, left + 86, h - 14);
  std::fclose(f);
}

// The estimator over every 4096-sample block of a 10-minute recording against the
// whole aubiopitch yinfft process on the same blocks, in CPU seconds (user +
// system: the machine may be shared), five paired runs. The recording: one note a
// second from E1 upwards in steps of a fifth (8 partials at 1/h, decaying), as
// `sonarix-cli analyze` would read it.
void Speed(const char* wavArg) {
  std::printf("\n== Speed: a 10-minute recording in 4096-sample blocks (CPU seconds, 5 paired runs) ==\n");
  const std::string wav = wavArg ? wavArg : "/tmp/pitch_bench_speed.wav";
  Block all;
  if (wavArg) {
    all = sonarix::wav::ReadFile(wav);
  } else {
    std::mt19937 r(77);
    std::uniform_real_distribution<double> ph(0, 2 * std::numbers::pi);
    const std::size_t second = static_cast<std::size_t>(kRate);
    all.resize(600 * second);
    for (int sec = 0; sec < 600; ++sec) {
      const double hz = 440.0 * std::pow(2.0, (28 + (sec * 7) % 60 - 69) / 12.0);
      for (int h = 1; h <= 8 && h * hz < 20000; ++h) {
        const double p = ph(r), w = 2 * std::numbers::pi * h * hz / kRate;
        for (std::size_t i = 0; i < second; ++i)
          all[sec * second + i] = static_cast<std::int16_t>(all[sec * second + i] +
              std::lround(6000.0 / h * std::sin(w * static_cast<double>(i) + p) * std::exp(-1.5 * static_cast<double>(i) / kRate)));
      }
    }
    sonarix::wav::WriteFile(wav, all);
  }
  auto cpu = [](int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  };
  PitchEstimator pe(kBlock, kRate);
  const std::size_t blocks = all.size() / kBlock;
  std::vector<double> ours, peer;
  for (int run = 0; run < 5; ++run) {
    const double t0 = cpu(RUSAGE_SELF);
    double sink = 0;
    for (std::size_t b = 0; b < blocks; ++b) sink += pe.Estimate(all.data() + b * kBlock).frequency;
    ours.push_back(cpu(RUSAGE_SELF) - t0);
    const double c0 = cpu(RUSAGE_CHILDREN);
    const std::string cmd = "aubiopitch -i " + wav + " -p yinfft -B 4096 -H 4096 > /dev/null";
    if (std::system(cmd.c_str()) != 0) std::printf("  aubiopitch failed\n");
    peer.push_back(cpu(RUSAGE_CHILDREN) - c0);
    if (sink < 0) std::printf(" ");
  }
  std::sort(ours.begin(), ours.end());
  std::sort(peer.begin(), peer.end());
  std::printf("  %zu blocks; ours (estimator alone) median %.3f s = %.1f us per block; aubiopitch yinfft (whole "
              "process) median %.3f s; ratio %.2f\n",
              blocks, ours[2], 1e6 * ours[2] / static_cast<double>(blocks), peer[2], peer[2] / ours[2]);
  if (!wavArg) std::remove(wav.c_str());
}

// Every reading of the estimator, frequency and clarity printed exactly (%a), one
// line per block: on the room cases of both sets and on every block (1024-sample
// hop) of each recording given. Two builds whose outputs compare equal read alike
// bit for bit: a change meant to make the estimator faster is checked with it.
void Readings(int count, char** files) {
  PitchEstimator pe(kBlock, kRate);
  auto print = [&](const char* what, std::size_t i, const std::int16_t* b) {
    const PitchEstimator::Result r = pe.Estimate(b);
    std::printf("%s %zu %a %a\n", what, i, r.frequency, r.clarity);
  };
  for (const auto set : {room_cases::Set::Tuning, room_cases::Set::HeldOut})
    for (const auto& cls : room_cases::All(set))
      for (std::size_t i = 0; i < cls.cases.size(); ++i) print(cls.name.c_str(), i, cls.cases[i].block.data());
  for (int f = 0; f < count; ++f) {
    const Block all = sonarix::wav::ReadFile(files[f]);
    for (std::size_t at = 0; at + kBlock <= all.size(); at += 1024) print(files[f], at, all.data() + at);
  }
}
}  // namespace

int main(int argc, char** argv) try {
  const std::string only = argc > 1 ? argv[1] : "";
  auto want = [&](const char* s) { return only.empty() || only == s; };
  if (want("blocksize")) BlockSizeStudy();
  if (want("clean")) Clean();
  if (want("noise")) Noisy();
  if (want("unpitched")) Unpitched();
  if (want("cost")) Cost();
  if (want("reference")) ReferenceCheck();
  if (want("instruments")) Instruments(argc > 2 ? argv[2] : nullptr);
  if (want("rooms")) Rooms();
  if (only == "speed") Speed(argc > 2 ? argv[2] : nullptr);
  if (only == "readings") Readings(argc - 2, argv + 2);
  return 0;
} catch (const sonarix::wav::Error& e) {
  std::fprintf(stderr, "pitch_bench: %s\n", e.what());
  return 1;
}
