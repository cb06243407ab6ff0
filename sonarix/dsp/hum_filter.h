// Conditioning of a block before its pitch is read: mains hum.
//
// An amplifier's hum is a steady tone at the mains frequency (50 or 60 Hz) with
// its 2nd and 3rd harmonics. Under a note it makes the block repeat only at a
// common subharmonic of hum and note, two or three octaves below the note. The
// filter fits the hum's three harmonics at both mains frequencies to the block by
// least squares and takes off the better fit. Whether the block then holds a
// note of its own is the estimator's to judge: a fundamental and its harmonics in
// the lowest octaves is hum when a richer series sits above it, and a low note
// when nothing does.
#pragma once

#include <cstddef>
#include <vector>

namespace sonarix::dsp {

class HumFilter {
 public:
  static constexpr int kHarmonics = 3;

  HumFilter(std::size_t blockSamples, double sampleRate);

  static constexpr int kTerms = 2 * kHarmonics;  // a cosine and a sine per harmonic

  // The hum fitted to a block: the better of the two mains frequencies.
  struct Fit {
    double share = 0;   // of the block's energy the hum carries, 0..1
    double mainsHz = 0; // 0 when nothing was fitted
    double coef[kTerms] = {};
  };

  // Fits the hum to a block of blockSamples samples without touching it: the share
  // alone tells whether taking it off is worth a second look at the block.
  Fit FitHum(const double* block) const;

  // Writes the block less the fitted hum to `out` (both blockSamples long; they
  // may be the same array).
  void Subtract(const Fit& fit, const double* block, double* out) const;

  // FitHum and Subtract in one: returns the share taken off, 0..1. `mainsHz` (may
  // be null) receives the mains frequency fitted.
  double Remove(const double* block, double* out, double* mainsHz = nullptr) const;

 private:
  struct Mains {
    double hz;
    std::vector<double> basis;            // kTerms rows of n samples
    double inverse[kTerms][kTerms] = {};  // of the basis' Gram matrix
  };
  std::size_t n_;
  Mains mains_[2];
};

}  // namespace sonarix::dsp
