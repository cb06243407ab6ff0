#include "sonarix/dsp/hum_filter.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace sonarix::dsp {
namespace {

// Two doubles handled as one value (one SSE2 register); loads need no alignment.
typedef double Lanes __attribute__((vector_size(16)));
Lanes Load(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

HumFilter::HumFilter(std::size_t blockSamples, double sampleRate) : n_(blockSamples), mains_{{50.0, {}}, {60.0, {}}} {
  if (blockSamples < 64 || !(sampleRate > 0)) throw std::invalid_argument("HumFilter: bad block size or sample rate");
  for (Mains& m : mains_) {
    m.basis.resize(kTerms * n_);
    const double centre = 0.5 * static_cast<double>(n_ - 1);
    for (int h = 1; h <= kHarmonics; ++h) {
      const double w = 2 * std::numbers::pi * h * m.hz / sampleRate;
      for (std::size_t i = 0; i < n_; ++i) {
        const double t = static_cast<double>(i) - centre;
        m.basis[(2 * h - 2) * n_ + i] = std::cos(w * t);
        m.basis[(2 * h - 1) * n_ + i] = std::sin(w * t);
      }
    }
    // The Gram matrix, inverted once by Gauss-Jordan elimination (it is symmetric
    // and positive definite: the harmonics lie several bins apart).
    double a[kTerms][2 * kTerms] = {};
    for (int r = 0; r < kTerms; ++r) {
      for (int c = 0; c < kTerms; ++c) {
        double s = 0;
        for (std::size_t i = 0; i < n_; ++i) s += m.basis[r * n_ + i] * m.basis[c * n_ + i];
        a[r][c] = s;
      }
      a[r][kTerms + r] = 1;
    }
    for (int c = 0; c < kTerms; ++c) {
      const double p = a[c][c];
      for (int q = 0; q < 2 * kTerms; ++q) a[c][q] /= p;
      for (int r = 0; r < kTerms; ++r) {
        if (r == c) continue;
        const double f = a[r][c];
        for (int q = 0; q < 2 * kTerms; ++q) a[r][q] -= f * a[c][q];
      }
    }
    for (int r = 0; r < kTerms; ++r)
      for (int c = 0; c < kTerms; ++c) m.inverse[r][c] = a[r][kTerms + c];
  }
}

HumFilter::Fit HumFilter::FitHum(const double* block) const {
  // The block's energy is summed sample by sample inside the first pass, where
  // its chain of additions overlaps the projections' work.
  double energy = 0;
  Fit fit;
  double bestTaken = 0;
  for (const Mains& m : mains_) {
    const bool first = &m == &mains_[0];
    // The projections on all the terms in one pass over the block, each in four
    // interleaved partial sums (samples 4j, 4j + 1, 4j + 2 and 4j + 3).
    Lanes low[kTerms] = {}, high[kTerms] = {};
    std::size_t i = 0;
    for (; i + 4 <= n_; i += 4) {
      const Lanes x0 = Load(block + i), x1 = Load(block + i + 2);
      if (first) {
        energy += x0[0] * x0[0];
        energy += x0[1] * x0[1];
        energy += x1[0] * x1[0];
        energy += x1[1] * x1[1];
      }
      for (int r = 0; r < kTerms; ++r) {
        const double* b = &m.basis[r * n_];
        low[r] += Load(b + i) * x0;
        high[r] += Load(b + i + 2) * x1;
      }
    }
    if (first)
      for (std::size_t j = i; j < n_; ++j) energy += block[j] * block[j];
    double rhs[kTerms] = {};
    for (int r = 0; r < kTerms; ++r) {
      const double* b = &m.basis[r * n_];
      double s0 = low[r][0];
      for (std::size_t j = i; j < n_; ++j) s0 += b[j] * block[j];
      rhs[r] = (s0 + low[r][1]) + (high[r][0] + high[r][1]);
    }
    // Least squares: the energy taken off is rhs' G^-1 rhs.
    double coef[kTerms], taken = 0;
    for (int r = 0; r < kTerms; ++r) {
      coef[r] = 0;
      for (int c = 0; c < kTerms; ++c) coef[r] += m.inverse[r][c] * rhs[c];
      taken += coef[r] * rhs[r];
    }
    if (taken > bestTaken) {
      bestTaken = taken;
      fit.mainsHz = m.hz;
      for (int r = 0; r < kTerms; ++r) fit.coef[r] = coef[r];
    }
  }
  if (fit.mainsHz == 0 || !(energy > 0)) return Fit{};
  fit.share = bestTaken / energy;
  return fit;
}

void HumFilter::Subtract(const Fit& fit, const double* block, double* out) const {
  const Mains* best = nullptr;
  for (const Mains& m : mains_)
    if (m.hz == fit.mainsHz) best = &m;
  if (!best) {
    if (out != block)
      for (std::size_t i = 0; i < n_; ++i) out[i] = block[i];
    return;
  }
  for (std::size_t i = 0; i < n_; ++i) {
    double hum = 0;
    for (int r = 0; r < kTerms; ++r) hum += fit.coef[r] * best->basis[r * n_ + i];
    out[i] = block[i] - hum;
  }
}

double HumFilter::Remove(const double* block, double* out, double* mainsHz) const {
  const Fit fit = FitHum(block);
  Subtract(fit, block, out);
  if (mainsHz) *mainsHz = fit.mainsHz;
  return fit.share;
}

}  // namespace sonarix::dsp
