#include "sonarix/dsp/series_choice.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace sonarix::dsp {
namespace {

// A partial counts when within kPresentShare of the loudest (30 dB): a plucked
// low string's weak fundamental (20 dB under its second partial) still counts.
// Taking the period's note an octave or more up asks more: no partial of the
// period's own within kStrictShare (50 dB), as for a lone sine; the late partials
// of a decaying string can sink 30 dB under their neighbours while the note stays.
constexpr double kPresentShare = 1e-3;
constexpr double kStrictShare = 1e-5;
// Two sieves m1 < m2, coprime, up to this: 5 and 6 is a minor third.
constexpr int kMaxSieve = 7;
// A mixture must leave at least this many multiples besides the first empty
// (for a fifth the 5th and 7th): a note's own series missing one or two partials
// is still a note.
constexpr int kMinEmpty = 2;
constexpr double kLeakMargin = 4.0;
// How far a partial may lie from its whole multiple, as a share of the multiple's
// frequency: 25 cents (an equal-tempered third's 14, and 10 between two strings).
constexpr double kMaxDetune = 0.0145;
constexpr int kMaxCount = 64;

}  // namespace

SeriesChoice ChooseSeries(const double* power, int count, double absentBelow, double spacingBins) {
  SeriesChoice choice;
  count = std::min(count, kMaxCount);
  double loudest = 0;
  for (int j = 0; j < count; ++j) loudest = std::max(loudest, power[j]);
  if (!(loudest > absentBelow)) return choice;
  const double floor = std::max(absentBelow, kPresentShare * loudest);
  const double strictFloor = std::max(absentBelow, kStrictShare * loudest);
  auto present = [&](int k) { return power[k - 1] > floor; };  // multiple k = 1 .. count
  int g = 0;
  for (int k = 1; k <= count; ++k)
    if (power[k - 1] > strictFloor) g = std::gcd(g, k);
  if (g > 1) {
    choice.multiple = g;
    return choice;
  }
  // A multiple left empty by a mixture holds nothing but what the window leaks
  // into it from the partials around it: in |W(d)|^2 <= (1 / (pi d (d^2 - 1)))^2
  // of each partial's power at d bins (the Hann window past its main lobe), taken
  // kLeakMargin times over. A partial can lie nearer than the multiple it stands
  // for: an equal-tempered third is 14 to 16 cents off its whole-number ratio, a
  // fourth and a fifth 2, and two strings tuned by ear another few cents apart.
  // Multiple j then lies up to kMaxDetune j of its own frequency away, at most a
  // bin. Where the multiples are packed close (a low common subharmonic, under 3
  // bins apart) a whole bin of slack would let a loud partial's leak hide the
  // other note's fundamental next to it. A note's own weak partials stand above
  // that leak.
  double emptyFloor[kMaxCount];
  for (int k = 1; k <= count; ++k) {
    double leak = 0;
    // Past four multiples away (at least 9 bins) the leak is under 1e-6.
    for (int j = std::max(1, k - 4); j <= std::min(count, k + 4); ++j) {
      if (j == k || !present(j)) continue;
      const double d = std::abs(j - k) * spacingBins - std::min(1.0, kMaxDetune * j * spacingBins);
      const double a = d > 1.5 ? 1 / (std::numbers::pi * d * (d * d - 1)) : 1.0;
      leak += power[j - 1] * a * a;
    }
    emptyFloor[k - 1] = std::max(strictFloor, kLeakMargin * leak);
  }
  auto empty = [&](int k) { return power[k - 1] <= emptyFloor[k - 1]; };
  if (!empty(1)) return choice;
  for (int m1 = 2; m1 < kMaxSieve; ++m1)
    for (int m2 = m1 + 1; m2 <= kMaxSieve; ++m2) {
      if (std::gcd(m1, m2) != 1) continue;
      bool covers = true;
      int empties = 0;
      double own1 = 0, own2 = 0;
      int g1 = 0, g2 = 0;  // each note's own multiples: 4 for a third under the sieve of 2
      for (int k = 2; k <= count && covers; ++k) {
        const bool in1 = k % m1 == 0, in2 = k % m2 == 0;
        if (!in1 && !in2) {
          if (!empty(k)) covers = false;
          else ++empties;
        } else if (in1 != in2 && present(k)) {
          (in1 ? own1 : own2) += power[k - 1];
          int& gk = in1 ? g1 : g2;
          gk = std::gcd(gk, k);
        }
      }
      if (!covers || empties < kMinEmpty || !(own1 > 0) || !(own2 > 0)) continue;
      choice.multiple = own1 >= own2 ? g1 : g2;
      choice.mixture = true;
      return choice;
    }
  return choice;
}

}  // namespace sonarix::dsp
