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

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  auto want = [&](const char* s) { return only.empty() || only == s; };
  if (want("blocksize")) BlockSizeStudy();
  if (want("clean")) Clean();
  if (want("noise")) Noisy();
  if (want("unpitched")) Unpitched();
  if (want("cost")) Cost();
  return 0;
}
