// Small fixed-width vectors of doubles and floats (GCC vector extensions), for
// loops whose partial sums are kept in registers. Each lane's arithmetic is the
// plain scalar arithmetic of that lane, so a value summed in a given lane order
// is the same whether the lanes are handled one by one or together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sonarix::dsp::lanes {

// Two doubles handled as one value (one SSE2 register); loads need no alignment.
typedef double Lanes __attribute__((vector_size(16)));
inline Lanes Load(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline double Sum(Lanes v) { return v[0] + v[1]; }
// Four floats handled as one value, and the lane numbers that reorder them.
typedef float Floats __attribute__((vector_size(16)));
typedef std::int32_t Ints __attribute__((vector_size(16)));
inline Floats LoadFloats(const float* p) {
  Floats v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// out[i] = float(in[i]) for n values, four at a time, each rounded as alone.
typedef float FloatPair __attribute__((vector_size(8)));
inline void ToFloats(const double* in, float* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const FloatPair lo = __builtin_convertvector(Load(in + i), FloatPair);
    const FloatPair hi = __builtin_convertvector(Load(in + i + 2), FloatPair);
    std::memcpy(out + i, &lo, sizeof lo);
    std::memcpy(out + i + 2, &hi, sizeof hi);
  }
  for (; i < n; ++i) out[i] = static_cast<float>(in[i]);
}

}  // namespace sonarix::dsp::lanes
