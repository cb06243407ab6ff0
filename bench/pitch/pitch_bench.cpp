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

#include "common/wav.h"
#include "sonarix/dsp/pitch_estimator.h"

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
  const std::string wav = "/tmp/pitch_bench_peer.wav";
  bench::WriteWav(wav, all);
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
  for (double hz : {30.0, 440.0, 4186.0}) {
    const Block b = Tone(kBlock, hz, 6, 8000);
    std::vector<double> times;
    for (int r = 0; r < 15; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < 200; ++i) pe.Estimate(b.data());
      times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / 200);
    }
    std::sort(times.begin(), times.end());
    std::printf("  %7.1f Hz: median %6.1f us per call, %6.0f times faster than real time\n", hz, times[7],
                1e6 * kBlock / kRate / times[7]);
  }
}


// --- Real instruments ------------------------------------------------------------
//
// A corpus rendered by render_corpus.py from the General MIDI soundfont (reverb and
// chorus off) into a cache folder. Blocks are taken every 100 ms inside each held
// note and scored against the frequency of the fundamental actually present in that
// block, measured offline by a windowed least-squares fit (below).

struct NoteSpan {
  std::string instrument;
  int midi = 0;
  double onset = 0, release = 0;
};

// 4-term Blackman-Harris window: side lobes below -92 dB, main lobe +-4 bins, so
// partials more than about 8 bins from the fundamental cannot move its estimate.
std::vector<double> BlackmanHarris(std::size_t n) {
  std::vector<double> w(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1);
    w[i] = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
  }
  return w;
}

// Solves the small dense system a x = b in place (Gaussian elimination with
// partial pivoting); false when singular.
bool Solve(std::vector<double>& a, std::vector<double>& b, std::size_t m) {
  for (std::size_t c = 0; c < m; ++c) {
    std::size_t piv = c;
    for (std::size_t r = c + 1; r < m; ++r)
      if (std::fabs(a[r * m + c]) > std::fabs(a[piv * m + c])) piv = r;
    if (std::fabs(a[piv * m + c]) < 1e-300) return false;
    if (piv != c) {
      for (std::size_t k = 0; k < m; ++k) std::swap(a[c * m + k], a[piv * m + k]);
      std::swap(b[c], b[piv]);
    }
    for (std::size_t r = c + 1; r < m; ++r) {
      const double f = a[r * m + c] / a[c * m + c];
      for (std::size_t k = c; k < m; ++k) a[r * m + k] -= f * a[c * m + k];
      b[r] -= f * b[c];
    }
  }
  for (std::size_t c = m; c-- > 0;) {
    for (std::size_t k = c + 1; k < m; ++k) b[c] -= a[c * m + k] * b[k];
    b[c] /= a[c * m + c];
  }
  return true;
}

// Windowed least-squares fits of partials (sinusoids with their own frequencies)
// to one block: the tool behind the reference pitch.
class PartialFitter {
 public:
  PartialFitter(const std::int16_t* x, std::size_t n, const std::vector<double>& w)
      : n_(n), c0_(0.5 * static_cast<double>(n - 1)), w_(w), x_(x, x + n), wx_(n), cos_(n), sin_(n) {
    for (std::size_t i = 0; i < n; ++i) wx_[i] = w[i] * x_[i];
  }

  // Windowed power at one frequency.
  double Power(double hz) {
    Phasor(hz, cos_.data(), sin_.data());
    double re = 0, im = 0;
    for (std::size_t i = 0; i < n_; ++i) {
      re += wx_[i] * cos_[i];
      im -= wx_[i] * sin_[i];
    }
    return re * re + im * im;
  }

  // Highest windowed power within [lo, hi] cents of `centre`, on a 2-cent grid
  // refined by a parabola.
  double PeakNear(double centre, double lo, double hi, double* power) {
    double best = centre, bestVal = -1, bestPrev = 0, bestNext = 0, prev = -1, here = -1;
    for (double c = lo; c <= hi + 1e-9; c += 2) {
      const double next = Power(centre * std::pow(2.0, c / 1200));
      if (prev >= 0 && here > bestVal) {
        bestVal = here;
        best = centre * std::pow(2.0, (c - 2) / 1200);
        bestPrev = prev;
        bestNext = next;
      }
      prev = here;
      here = next;
    }
    const double curve = bestPrev - 2 * bestVal + bestNext;
    const double d = curve < 0 ? std::clamp(0.5 * (bestPrev - bestNext) / curve, -0.5, 0.5) : 0.0;
    *power = std::max(bestVal, 0.0);
    return best * std::pow(2.0, 2 * d / 1200);
  }

  // Fits a constant plus the given partials jointly (Levenberg-Marquardt); updates
  // their frequencies and returns each one's amplitude, or an empty vector.
  std::vector<double> Fit(std::vector<double>& f) {
    const std::size_t parts = f.size(), m = 1 + 3 * parts;
    std::vector<double> amp(2 * parts, 0.0), jtj(m * m), jtr(m), col(m), pc(parts * n_), ps(parts * n_);
    double dc = 0;
    auto tables = [&](const std::vector<double>& freqs) {
      for (std::size_t p = 0; p < parts; ++p) Phasor(freqs[p], &pc[p * n_], &ps[p * n_]);
    };
    auto residual = [&](const std::vector<double>& freqs, const std::vector<double>& amps, double constant) {
      tables(freqs);
      double e = 0;
      for (std::size_t i = 0; i < n_; ++i) {
        double s = constant;
        for (std::size_t p = 0; p < parts; ++p) s += amps[2 * p] * pc[p * n_ + i] + amps[2 * p + 1] * ps[p * n_ + i];
        const double r = w_[i] * (x_[i] - s);
        e += r * r;
      }
      return e;
    };
    auto normal = [&](bool withFreq) {
      std::fill(jtj.begin(), jtj.end(), 0.0);
      std::fill(jtr.begin(), jtr.end(), 0.0);
      tables(f);
      for (std::size_t i = 0; i < n_; ++i) {
        const double t = static_cast<double>(i) - c0_;
        double s = dc;
        col[0] = w_[i];
        for (std::size_t p = 0; p < parts; ++p) {
          const double cs = pc[p * n_ + i], sn = ps[p * n_ + i];
          s += amp[2 * p] * cs + amp[2 * p + 1] * sn;
          col[1 + 3 * p] = w_[i] * cs;
          col[2 + 3 * p] = w_[i] * sn;
          col[3 + 3 * p] = withFreq ? w_[i] * (2 * std::numbers::pi / kRate * t) * (-amp[2 * p] * sn + amp[2 * p + 1] * cs) : 0.0;
        }
        const double r = w_[i] * (x_[i] - s);
        for (std::size_t a = 0; a < m; ++a) {
          jtr[a] += col[a] * r;
          for (std::size_t b = a; b < m; ++b) jtj[a * m + b] += col[a] * col[b];
        }
      }
      for (std::size_t a = 0; a < m; ++a)
        for (std::size_t b = 0; b < a; ++b) jtj[a * m + b] = jtj[b * m + a];
      if (!withFreq)
        for (std::size_t p = 0; p < parts; ++p) jtj[(3 + 3 * p) * m + 3 + 3 * p] = 1.0;
    };
    auto apply = [&](const std::vector<double>& d, std::vector<double>& freqs, std::vector<double>& amps, double& constant) {
      constant += d[0];
      for (std::size_t p = 0; p < parts; ++p) {
        amps[2 * p] += d[1 + 3 * p];
        amps[2 * p + 1] += d[2 + 3 * p];
        freqs[p] += d[3 + 3 * p] * kRate / (2 * std::numbers::pi);
      }
    };
    normal(false);
    {
      auto a = jtj;
      auto b = jtr;
      if (!Solve(a, b, m)) return {};
      for (std::size_t p = 0; p < parts; ++p) b[3 + 3 * p] = 0;
      apply(b, f, amp, dc);
    }
    double energy = residual(f, amp, dc), lambda = 1e-3;
    for (int iter = 0; iter < 40; ++iter) {
      normal(true);
      auto a = jtj;
      auto b = jtr;
      for (std::size_t k = 0; k < m; ++k) a[k * m + k] *= 1 + lambda;
      if (!Solve(a, b, m)) return {};
      auto f2 = f;
      auto amp2 = amp;
      double dc2 = dc;
      apply(b, f2, amp2, dc2);
      const double e2 = residual(f2, amp2, dc2);
      if (e2 <= energy) {
        double step = 0;
        for (std::size_t p = 0; p < parts; ++p) step = std::max(step, std::fabs(f2[p] / f[p] - 1));
        f = f2;
        amp = amp2;
        dc = dc2;
        energy = e2;
        lambda = std::max(1e-9, lambda * 0.1);
        if (step < 1e-9) break;
      } else if ((lambda *= 10) > 1e6) {
        break;
      }
    }
    std::vector<double> out(parts);
    for (std::size_t p = 0; p < parts; ++p) out[p] = std::hypot(amp[2 * p], amp[2 * p + 1]);
    return out;
  }

  // Fits the given partials jointly with one shared pitch movement: partial p's
  // phase is w_p t + ratio_p (c2 tau^2 + c3 tau^3 + c4 tau^4 + c5 tau^5), tau = -1 .. 1
  // over the block, ratio_p = f_p / f_0, since vibrato or a drifting string moves
  // every partial by the same share of its frequency. Returns, per partial, the
  // frequency a constant-frequency least-squares fit over the block without a
  // window would give: the mean of its moving frequency under the parabolic weight
  // (1 - tau^2) that such a fit applies. Empty when the fit fails.
  // The fit runs under a Hann window, whose side lobes keep partials left out of
  // the model away, while it still weighs the block's outer quarters, which a
  // moving pitch needs. One partial fitted alone can follow its own amplitude and
  // frequency ripple (a bowed string's partials swell and fade across the body's
  // resonances at the vibrato rate) far from the others; a shared movement cannot.
  std::vector<double> UnwindowedMeans(const std::vector<double>& f) {
    const std::size_t parts = f.size(), shared = 4, m = 1 + 3 * parts + shared;
    const double half = 0.5 * static_cast<double>(n_);
    std::vector<double> hann(n_);
    for (std::size_t i = 0; i < n_; ++i)
      hann[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n_ - 1));
    // par: per partial cos amplitude, sin amplitude, rad/sample; then c2 .. c5 in
    // radians of partial 0.
    std::vector<double> par(3 * parts + shared, 0.0), jtj(m * m), jtr(m), col(m), ratio(parts);
    for (std::size_t p = 0; p < parts; ++p) {
      par[3 * p + 2] = 2 * std::numbers::pi * f[p] / kRate;
      ratio[p] = f[p] / f[0];
    }
    double dc = 0;
    auto move = [&](const std::vector<double>& q, double tau) {
      const double* c = &q[3 * parts];
      return tau * tau * (c[0] + tau * (c[1] + tau * (c[2] + tau * c[3])));
    };
    auto residual = [&](const std::vector<double>& q, double constant) {
      double e = 0;
      for (std::size_t i = 0; i < n_; ++i) {
        const double t = static_cast<double>(i) - c0_, mv = move(q, t / half);
        double s = constant;
        for (std::size_t p = 0; p < parts; ++p) {
          const double th = q[3 * p + 2] * t + ratio[p] * mv;
          s += q[3 * p] * std::cos(th) + q[3 * p + 1] * std::sin(th);
        }
        const double r = hann[i] * (x_[i] - s);
        e += r * r;
      }
      return e;
    };
    auto normal = [&](bool nonlinear) {
      std::fill(jtj.begin(), jtj.end(), 0.0);
      std::fill(jtr.begin(), jtr.end(), 0.0);
      for (std::size_t i = 0; i < n_; ++i) {
        const double t = static_cast<double>(i) - c0_, tau = t / half, mv = move(par, tau);
        double s = dc, g = 0;
        col[0] = hann[i];
        for (std::size_t p = 0; p < parts; ++p) {
          const double th = par[3 * p + 2] * t + ratio[p] * mv, cs = std::cos(th), sn = std::sin(th);
          s += par[3 * p] * cs + par[3 * p + 1] * sn;
          const double d = nonlinear ? hann[i] * (-par[3 * p] * sn + par[3 * p + 1] * cs) : 0.0;
          col[1 + 3 * p] = hann[i] * cs;
          col[2 + 3 * p] = hann[i] * sn;
          col[3 + 3 * p] = d * t;
          g += d * ratio[p];
        }
        double pw = tau * tau;
        for (std::size_t k = 0; k < shared; ++k, pw *= tau) col[1 + 3 * parts + k] = g * pw;
        const double r = hann[i] * (x_[i] - s);
        for (std::size_t a = 0; a < m; ++a) {
          jtr[a] += col[a] * r;
          for (std::size_t b = a; b < m; ++b) jtj[a * m + b] += col[a] * col[b];
        }
      }
      for (std::size_t a = 0; a < m; ++a)
        for (std::size_t b = 0; b < a; ++b) jtj[a * m + b] = jtj[b * m + a];
      if (!nonlinear) {
        for (std::size_t p = 0; p < parts; ++p) jtj[(3 + 3 * p) * m + 3 + 3 * p] = 1.0;
        for (std::size_t k = 0; k < shared; ++k) jtj[(1 + 3 * parts + k) * (m + 1)] = 1.0;
      }
    };
    auto apply = [&](const std::vector<double>& d, std::vector<double>& q, double& constant) {
      constant += d[0];
      for (std::size_t k = 0; k < q.size(); ++k) q[k] += d[1 + k];
    };
    normal(false);
    {
      auto a = jtj;
      auto b = jtr;
      if (!Solve(a, b, m)) return {};
      for (std::size_t p = 0; p < parts; ++p) b[3 + 3 * p] = 0;
      for (std::size_t k = 0; k < shared; ++k) b[1 + 3 * parts + k] = 0;
      apply(b, par, dc);
    }
    double energy = residual(par, dc), lambda = 1e-3;
    for (int iter = 0; iter < 40; ++iter) {
      normal(true);
      auto a = jtj;
      auto b = jtr;
      for (std::size_t k = 0; k < m; ++k) a[k * m + k] *= 1 + lambda;
      if (!Solve(a, b, m)) return {};
      auto q = par;
      double dc2 = dc;
      apply(b, q, dc2);
      const double e2 = residual(q, dc2);
      if (e2 <= energy) {
        double step = 0;
        for (std::size_t p = 0; p < parts; ++p) step = std::max(step, std::fabs(q[3 * p + 2] / par[3 * p + 2] - 1));
        for (std::size_t k = 0; k < shared; ++k) step = std::max(step, std::fabs(q[3 * parts + k] - par[3 * parts + k]) * 1e-4);
        par = q;
        dc = dc2;
        energy = e2;
        lambda = std::max(1e-9, lambda * 0.1);
        if (step < 1e-10) break;
      } else if ((lambda *= 10) > 1e6) {
        break;
      }
    }
    // d(theta)/dt = w + ratio (2 c2 tau + 3 c3 tau^2 + 4 c4 tau^3 + 5 c5 tau^4) / half;
    // under the weight (1 - tau^2) odd powers of tau average 0, tau^2 averages 1/5
    // and tau^4 3/35.
    const double* c = &par[3 * parts];
    std::vector<double> out(parts);
    for (std::size_t p = 0; p < parts; ++p)
      out[p] = (par[3 * p + 2] + ratio[p] * (3 * c[1] / 5 + 5 * c[3] * 3 / 35) / half) * kRate / (2 * std::numbers::pi);
    return out;
  }

 private:
  // cos and sin of 2 pi hz t / rate for t = i - c0, by a rotating phasor that is
  // re-anchored every 256 samples so that rounding cannot build up.
  void Phasor(double hz, double* cs, double* sn) const {
    const double th = 2 * std::numbers::pi * hz / kRate;
    const double sc = std::cos(th), ss = std::sin(th);
    double c = 1, s = 0;
    for (std::size_t i = 0; i < n_; ++i) {
      if (i % 256 == 0) {
        c = std::cos(th * (static_cast<double>(i) - c0_));
        s = std::sin(th * (static_cast<double>(i) - c0_));
      }
      cs[i] = c;
      sn[i] = s;
      const double c2 = c * sc - s * ss;
      s = s * sc + c * ss;
      c = c2;
    }
  }

  std::size_t n_;
  double c0_;
  const std::vector<double>& w_;
  std::vector<double> x_, wx_, cos_, sin_;
};

// The pitch present in one block, as a tuner should show it: the frequency of the
// fundamental of a stiff-string partial series f_k = k f1 sqrt((1 + B k^2) / (1 + B)),
// B >= 0 (B = 0 for wind and bowed instruments, whose partials are harmonic), fitted
// to the measured frequencies of the first partials weighted by their power. Each
// partial is measured by a Blackman-Harris-windowed least-squares fit over the same
// samples, jointly with the partials near enough to leak into it (side lobes below
// -92 dB beyond 4 bins), so neither a weak fundamental, nor stretched upper partials
// of a piano, nor the decay of the note moves it; vibrato gives the mean over the
// block. 0 when the block does not fit near the nominal note.
struct Reference {
  double hz = 0;
  double stretch = 0;  // B
};

Reference FundamentalOf(const std::int16_t* x, std::size_t n, double nominalHz, const std::vector<double>& w) {
  PartialFitter fit(x, n, w);
  Reference none;
  // Start from the strongest of the first four partials near their nominal places.
  double base = 0, strongest = -1;
  for (int k = 1; k <= 4; ++k) {
    if (k * nominalHz > 0.45 * kRate) break;
    double power;
    const double f = fit.PeakNear(k * nominalHz, -70, 70, &power);
    if (power > strongest) {
      strongest = power;
      base = f / k;
    }
  }
  // Locate partials one by one, each predicted from the series fitted so far.
  const double reach = 8.5 * kRate / static_cast<double>(n);
  std::vector<double> freq, power;
  double a = base * base, b = 0;  // (f_k / k)^2 = a + b k^2
  auto refitSeries = [&](const std::vector<double>& f, const std::vector<double>& weight) {
    double s0 = 0, s1 = 0, s2 = 0, t0 = 0, t1 = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
      const double k = static_cast<double>(i + 1), y = (f[i] / k) * (f[i] / k), u = k * k;
      s0 += weight[i];
      s1 += weight[i] * u;
      s2 += weight[i] * u * u;
      t0 += weight[i] * y;
      t1 += weight[i] * u * y;
    }
    const double det = s0 * s2 - s1 * s1;
    b = f.size() >= 3 && det > 1e-12 * s0 * s2 ? (s0 * t1 - s1 * t0) / det : 0.0;
    if (b < 0) b = 0;
    a = (t0 - b * s1) / s0;
  };
  for (int k = 1; k <= 12; ++k) {
    const double predicted = std::sqrt(a + b * k * k) * k;
    if (predicted > std::min(5000.0, 0.45 * kRate)) break;
    double p;
    freq.push_back(fit.PeakNear(predicted, -30, 30, &p));
    power.push_back(p);
    refitSeries(freq, power);
  }
  const double loudest = *std::max_element(power.begin(), power.end());
  std::vector<double> measured(freq.size(), 0.0), weight(freq.size(), 0.0);
  for (std::size_t k = 0; k < freq.size(); ++k) {
    if (power[k] < 1e-4 * loudest) continue;  // more than 40 dB down: too weak to measure
    std::vector<double> group;
    std::size_t self = 0;
    for (std::size_t j = 0; j < freq.size(); ++j)
      if (std::fabs(freq[j] - freq[k]) < reach || (freq[j] + freq[k]) < reach) {
        if (j == k) self = group.size();
        group.push_back(freq[j]);
      }
    const auto amps = fit.Fit(group);
    if (amps.empty() || std::fabs(group[self] / freq[k] - 1) > 0.01) continue;
    measured[k] = group[self];
    weight[k] = amps[self] * amps[self];
  }
  // A moving pitch (vibrato, or the beat of a string's two planes of vibration):
  // the partials' frequencies above are means under the window's narrow weight.
  // The strongest partials, fitted again together with one shared movement, rescale
  // them to the mean a constant-pitch fit of the whole block without a window
  // gives, the maximum-likelihood pitch of a steady tone: each partial's ratio of
  // the two means, weighted by its power.
  double scale = 1;
  {
    constexpr std::size_t kStrongest = 10, kMaxJoint = 12;
    std::vector<std::size_t> byPower;
    for (std::size_t k = 0; k < weight.size(); ++k)
      if (weight[k] > 0) byPower.push_back(k);
    std::sort(byPower.begin(), byPower.end(), [&](std::size_t x, std::size_t y) { return weight[x] > weight[y]; });
    if (byPower.size() > kStrongest) byPower.resize(kStrongest);
    // With them, every partial near enough to leak into one of them.
    std::vector<std::size_t> joint;
    for (std::size_t j = 0; j < freq.size(); ++j) {
      const double fj = weight[j] > 0 ? measured[j] : freq[j];
      for (std::size_t k : byPower)
        if (j == k || std::fabs(fj - measured[k]) < reach) {
          joint.push_back(j);
          break;
        }
    }
    if (joint.size() > kMaxJoint) joint.resize(kMaxJoint);
    std::vector<double> group;
    for (std::size_t j : joint) group.push_back(weight[j] > 0 ? measured[j] : freq[j]);
    const auto means = group.empty() ? std::vector<double>{} : fit.UnwindowedMeans(group);
    double sw = 0, swr = 0;
    for (std::size_t i = 0; i < means.size(); ++i) {
      const std::size_t j = joint[i];
      if (!(weight[j] > 0) || !(means[i] > 0) || std::fabs(means[i] / measured[j] - 1) > 0.03) continue;
      sw += weight[j];
      swr += weight[j] * means[i] / measured[j];
    }
    if (sw > 0) scale = swr / sw;
  }
  std::vector<double> f, wt;
  for (std::size_t k = 0; k < measured.size(); ++k) {
    f.push_back(weight[k] > 0 ? measured[k] : freq[k]);
    wt.push_back(weight[k]);
  }
  if (std::count_if(wt.begin(), wt.end(), [](double v) { return v > 0; }) == 0) return none;
  refitSeries(f, wt);
  Reference r;
  r.hz = std::sqrt(a + b) * scale;
  r.stretch = a > 0 ? b / a : 0;
  if (std::fabs(1200 * std::log2(r.hz / nominalHz)) > 70) return none;
  return r;
}

// Checks the reference fit on synthetic tones whose pitch is known at every
// sample: steady, with a stiff-string partial series, and with vibrato, where the
// target is the mean of the moving frequency under the weight (1 - tau^2) of an
// unwindowed constant-pitch fit. Also shows how far our reading sits from it.
void ReferenceCheck() {
  std::printf("\n== Reference fit on synthetic tones (cents; 200 blocks each, 10 partials at 1/k) ==\n");
  std::printf("%-34s %12s %12s %12s %12s\n", "", "ref median", "ref worst", "ours median", "ours worst");
  const auto window = BlackmanHarris(kBlock);
  PitchEstimator pe(kBlock, kRate);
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
      Block b(kBlock);
      double theta = 0, target = 0, weight = 0;  // theta: phase of f1 in cycles
      for (std::size_t n = 0; n < kBlock; ++n) {
        const double t = static_cast<double>(n) / kRate;
        const double inst = f1 * std::pow(2.0, k.depthCents / 1200 * std::sin(2 * std::numbers::pi * k.rateHz * t + vph));
        const double tau = (static_cast<double>(n) - 0.5 * (kBlock - 1)) / (0.5 * kBlock);
        target += (1 - tau * tau) * inst;
        weight += 1 - tau * tau;
        double s = 0;
        for (int h = 1; h <= 10; ++h) {
          const double stretch = std::sqrt((1 + k.b * h * h) / (1 + k.b));
          if (h * f1 * stretch < 0.45 * kRate) s += 6000.0 / h * std::sin(2 * std::numbers::pi * h * stretch * theta + phase[h - 1]);
        }
        b[n] = static_cast<std::int16_t>(std::lround(s));
        theta += inst / kRate;
      }
      target /= weight;
      const double nominal = f1 * std::pow(2.0, (unit(rng) - 0.5) * 40 / 1200);
      const Reference r = FundamentalOf(b.data(), kBlock, nominal, window);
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
  const auto window = BlackmanHarris(kBlock);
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
  const std::string refCache = dir + "/reference_v3.txt";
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
      wav = bench::ReadWav(dir + "/" + file + ".wav");
      loaded = note.instrument;
      order.push_back(loaded);
    }
    std::vector<Block> noteBlocks;
    std::vector<double> rms;
    for (double t = note.onset + kAttack;; t += kHop) {
      const auto start = static_cast<std::size_t>(std::llround(t * kRate));
      if (start + kBlock > static_cast<std::size_t>(std::llround(note.release * kRate)) || start + kBlock > wav.size()) break;
      noteBlocks.emplace_back(wav.begin() + static_cast<std::ptrdiff_t>(start), wav.begin() + static_cast<std::ptrdiff_t>(start + kBlock));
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
        r = FundamentalOf(noteBlocks[i].data(), kBlock, nominal, window);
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
              "  fitted to the same samples (see FundamentalOf).\n"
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
}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  auto want = [&](const char* s) { return only.empty() || only == s; };
  if (want("blocksize")) BlockSizeStudy();
  if (want("clean")) Clean();
  if (want("noise")) Noisy();
  if (want("unpitched")) Unpitched();
  if (want("cost")) Cost();
  if (want("reference")) ReferenceCheck();
  if (want("instruments")) Instruments(argc > 2 ? argv[2] : nullptr);
  return 0;
}
