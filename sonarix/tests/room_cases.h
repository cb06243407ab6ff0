// Synthesised blocks of what a tuner hears in a real room, in classes: a note over
// mains hum, two strings ringing at once, a tone in heavy white noise, sines near
// the top of the range, and the lowest notes of a piano with their harmonics.
//
// Every class comes in two disjoint sets with their own notes, timbres, levels
// and random seeds: the tuning set, on which the estimator's thresholds were set,
// and the held-out set, which was only ever scored. The test gates both; the
// pitch benchmark prints both beside the peer estimator.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace room_cases {

constexpr double kRate = 44100.0;
constexpr std::size_t kBlock = 4096;

enum class Set { Tuning, HeldOut };

struct Case {
  std::string label;
  std::vector<std::int16_t> block;
  double hz = 0;      // the note to read (the louder one of two)
  double otherHz = 0; // two notes: the softer one, also a right reading
  bool mayBeSilent = false;  // above C8: no reading is right too
};

struct Class {
  std::string name;
  std::vector<Case> cases;
};

inline double Midi(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// A harmonic tone: partial h at amplitude rolloff(h) relative to the first, random
// phases, `count` partials below 0.45 of the sample rate. Accumulates into `out`.
template <class Rolloff>
void AddTone(std::vector<double>& out, double hz, int count, double amp, Rolloff rolloff, std::mt19937& rng) {
  std::uniform_real_distribution<double> ph(0, 2 * std::numbers::pi);
  for (int h = 1; h <= count; ++h) {
    if (h * hz > 0.45 * kRate) break;
    const double a = amp * rolloff(h), p = ph(rng);
    if (a == 0) continue;
    const double w = 2 * std::numbers::pi * h * hz / kRate;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] += a * std::sin(w * static_cast<double>(i) + p);
  }
}

inline double Rms(const std::vector<double>& x) {
  double s = 0;
  for (double v : x) s += v * v;
  return std::sqrt(s / static_cast<double>(x.size()));
}

// Scales to an RMS of `rms` (16-bit units) and rounds.
inline std::vector<std::int16_t> Quantise(const std::vector<double>& x, double gain) {
  std::vector<std::int16_t> b(x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    b[i] = static_cast<std::int16_t>(std::clamp(std::lround(gain * x[i]), -32768L, 32767L));
  return b;
}

inline double Db(double db) { return std::pow(10.0, db / 20.0); }

// A note over mains hum: the hum's fundamental at 50 or 60 Hz and its 2nd and 3rd
// harmonics at the given levels in dB against the note's RMS.
inline Class Hum(Set set) {
  const bool tune = set == Set::Tuning;
  std::mt19937 rng(tune ? 1101 : 2202);
  std::uniform_real_distribution<double> detune(-25, 25);
  const std::vector<double> notes = tune ? std::vector<double>{45, 48, 52, 55, 60, 64}   // A2 C3 E3 G3 C4 E4
                                         : std::vector<double>{47, 50, 53, 57, 59, 62};  // B2 D3 F3 A3 B3 D4
  const double levels[3] = {tune ? 0.0 : -4.0, tune ? -10.0 : -12.0, tune ? -15.0 : -20.0};
  Class c{"hum", {}};
  for (double mains : {50.0, 60.0})
    for (double note : notes)
      for (int rep = 0; rep < 4; ++rep) {
        const double hz = Midi(note + detune(rng) / 100);
        std::vector<double> x(kBlock, 0.0);
        if (tune)
          AddTone(x, hz, 16, 1.0, [](int h) { return 1.0 / h; }, rng);  // plucked string
        else
          AddTone(x, hz, 12, 1.0, [](int h) { return h == 1 ? 0.5 : 1.0 / std::pow(h, 1.3); }, rng);
        const double noteRms = Rms(x);
        std::vector<double> hum(kBlock, 0.0);
        AddTone(hum, mains * (1 + (rep - 1.5) * 0.002), 3, 1.0, [&](int h) { return Db(levels[h - 1]); }, rng);
        const double humRms = std::sqrt(0.5);  // of the unit fundamental
        for (std::size_t i = 0; i < kBlock; ++i) x[i] += hum[i] * noteRms / humRms;
        c.cases.push_back({std::to_string(static_cast<int>(mains)) + " Hz hum, note " + std::to_string(static_cast<int>(note)),
                           Quantise(x, 3000 / noteRms), hz, 0, false});
      }
  return c;
}

// Two notes a third, fourth or fifth apart, the softer 6 or 12 dB down.
inline Class TwoNotes(Set set) {
  const bool tune = set == Set::Tuning;
  std::mt19937 rng(tune ? 3303 : 4404);
  std::uniform_real_distribution<double> detune(-5, 5);
  const std::vector<double> roots = tune ? std::vector<double>{40, 45, 55, 60}   // E2 A2 G3 C4
                                         : std::vector<double>{43, 50, 57, 64};  // G2 D3 A3 E4
  Class c{"two notes", {}};
  for (double root : roots)
    for (int interval : {3, 4, 5, 7})
      for (double down : {6.0, 12.0})
        for (int rep = 0; rep < 2; ++rep) {
          // Tuning: the upper note is the softer; held out: either one.
          const bool upperSoft = tune || rep == 0;
          const double lo = Midi(root + detune(rng) / 100), hi = Midi(root + interval + detune(rng) / 100);
          std::vector<double> x(kBlock, 0.0);
          auto timbre = [&](int h) { return tune ? 1.0 / h : std::pow(0.7, h - 1); };
          AddTone(x, lo, 14, upperSoft ? 1.0 : Db(-down), timbre, rng);
          AddTone(x, hi, 14, upperSoft ? Db(-down) : 1.0, timbre, rng);
          c.cases.push_back({"notes " + std::to_string(static_cast<int>(root)) + "+" + std::to_string(interval) + ", -" +
                                 std::to_string(static_cast<int>(down)) + " dB",
                             Quantise(x, 3000 / Rms(x)), upperSoft ? lo : hi, upperSoft ? hi : lo, false});
        }
  return c;
}

// A tone in white noise at the given SNR (tone power against noise power).
inline Class Noise(Set set, double snrDb) {
  const bool tune = set == Set::Tuning;
  std::mt19937 rng((tune ? 5505 : 6606) + static_cast<unsigned>(snrDb));
  std::normal_distribution<double> gauss(0, 1);
  Class c{"noise " + std::to_string(static_cast<int>(snrDb)) + " dB", {}};
  for (int rep = 0; rep < 24; ++rep) {
    // Tuning: 440 Hz with five partials and a 262 Hz sine; held out: a 440 Hz
    // sine and a 349 Hz tone with three.
    const bool first = rep % 2 == 0;
    const double hz = first ? 440.0 : (tune ? 261.63 : 349.23);
    const int partials = first ? (tune ? 5 : 1) : (tune ? 1 : 3);
    std::vector<double> x(kBlock, 0.0);
    AddTone(x, hz, partials, 1.0, [](int h) { return 1.0 / h; }, rng);
    const double sigma = Rms(x) * Db(-snrDb);
    for (double& v : x) v += sigma * gauss(rng);
    c.cases.push_back({std::to_string(hz) + " Hz", Quantise(x, 3000 / Rms(x)), hz, 0, false});
  }
  return c;
}

// Sines near and above C8 (4186 Hz); above it no reading counts as right too.
inline Class HighNotes(Set set) {
  const bool tune = set == Set::Tuning;
  std::mt19937 rng(tune ? 7707 : 8808);
  const std::vector<double> freqs = tune ? std::vector<double>{3951.07, 4186.01, 5000, 6000, 7040}
                                         : std::vector<double>{3729.31, 4434.92, 5274.04, 6271.93, 8000};
  Class c{"high sines", {}};
  for (double hz : freqs)
    for (int rep = 0; rep < 4; ++rep) {
      std::vector<double> x(kBlock, 0.0);
      AddTone(x, hz, 1, 1.0, [](int) { return 1.0; }, rng);
      c.cases.push_back({std::to_string(hz) + " Hz", Quantise(x, 6000 / Rms(x)), hz, 0, hz > 4186.01 * 1.01});
    }
  return c;
}

// The lowest piano notes with their harmonics: a weak fundamental under strong
// upper partials, which run a little sharp (a stiff string).
inline Class LowestNotes(Set set) {
  const bool tune = set == Set::Tuning;
  std::mt19937 rng(tune ? 9909 : 1212);
  const std::vector<double> notes = tune ? std::vector<double>{21, 23} : std::vector<double>{21, 22, 23};  // A0 (A#0) B0
  Class c{"A0 B0", {}};
  for (double note : notes)
    for (int rep = 0; rep < 6; ++rep) {
      const double hz = Midi(note);
      const double stiff = tune ? 2e-5 : 5e-5;
      std::vector<double> x(kBlock, 0.0);
      std::uniform_real_distribution<double> ph(0, 2 * std::numbers::pi);
      for (int h = 1; h <= 40; ++h) {
        const double f = h * hz * std::sqrt((1 + stiff * h * h) / (1 + stiff));
        // Tuning: fundamental 12 dB under a peak at the 4th partial; held out: 18
        // dB under one at the 6th, with a dip at every 7th partial.
        const double peak = tune ? 4 : 6;
        double a = h < peak ? Db((tune ? -12.0 : -18.0) * (peak - h) / (peak - 1)) : peak / h;
        if (!tune && h % 7 == 0) a *= 0.2;
        const double p = ph(rng), w = 2 * std::numbers::pi * f / kRate;
        for (std::size_t i = 0; i < kBlock; ++i) x[i] += a * std::sin(w * static_cast<double>(i) + p);
      }
      c.cases.push_back({"note " + std::to_string(static_cast<int>(note)), Quantise(x, 3000 / Rms(x)), hz, 0, false});
    }
  return c;
}

inline std::vector<Class> All(Set set) {
  return {Hum(set), TwoNotes(set), Noise(set, 6), Noise(set, 4), HighNotes(set), LowestNotes(set)};
}

// A reading's error in cents against a case: against the nearer of two notes, and
// NAN for no reading.
inline double ErrorCents(const Case& c, double got) {
  if (!(got > 0)) return NAN;
  const double e = 1200 * std::log2(got / c.hz);
  if (c.otherHz > 0) {
    const double o = 1200 * std::log2(got / c.otherHz);
    if (std::fabs(o) < std::fabs(e)) return o;
  }
  return e;
}

// Whether a reading passes its case: within 50 cents of the note (of either note
// for two), or no reading where that is allowed.
inline bool Right(const Case& c, double got) {
  const double e = ErrorCents(c, got);
  if (std::isnan(e)) return c.mayBeSilent;
  return std::fabs(e) <= 50;
}

}  // namespace room_cases
