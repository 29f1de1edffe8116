/*
 * Computes the sine of an array, stretch by stretch: reduction, polynomial and finishing run in
 * that order over one shared Stretch, and a scalar loop takes the tail. Targets other than x86-64
 * use the scalar sine throughout.
 */
#include "math/sine_avx2.h"

#include <algorithm>
#include <cstdint>

#include "math/correct_rounding.h"
#include "math/sine_stretch_avx2.h"

namespace melody {

#if defined(__x86_64__)

// Every AVX2 processor has FMA too, but the kernels need both.
bool cpu_has_avx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

MELODY_AVX2 void sine_avx2(const float* in, float* out, std::size_t count) {
  avx2::Stretch stretch;
  // Rounds down to whole vectors of eight: a count of 21 gives 16 here and leaves 5 to the scalar
  // loop.
  const std::size_t vector_count = count / 8 * 8;
  for (std::size_t start = 0; start < vector_count; start += avx2::stretch_length) {
    const std::size_t length = std::min(avx2::stretch_length, vector_count - start);
    float* stretch_out = out + start;
    const auto store = [stretch_out](std::size_t i, __m256 sines)
                           MELODY_AVX2 { _mm256_storeu_ps(stretch_out + i, sines); };
    const float* stretch_in = in + start;
    avx2::reduce_stretch(stretch_in, length, stretch);
    avx2::polynomial_stretch<avx2::Inputs::any>(stretch_in, length, stretch, store, store);
    // Inputs are still readable here after the polynomial pass was given its stores to out, so in
    // and out must not overlap.
    avx2::finish_stretch(
        stretch, [stretch_in](std::size_t i) { return stretch_in[i]; }, stretch_out);
  }
  for (std::size_t i = vector_count; i < count; ++i) {
    out[i] = sine(in[i]);
  }
}

#else

bool cpu_has_avx2() { return false; }

void sine_avx2(const float* in, float* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = sine(in[i]);
  }
}

#endif

}  // namespace melody
