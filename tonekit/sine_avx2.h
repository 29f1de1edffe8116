// Eight correctly rounded sines at once with AVX2 and FMA: the scalar kernel's
// quick first try on four doubles at a time, each operation the same IEEE
// operation in the same order, so every lane it decides matches sine() bit
// for bit. The lanes it cannot decide (|x| >= 2^24, zeros, NaN, infinities,
// undecided roundings) are left to sine().
#ifndef TONEKIT_SINE_AVX2_H
#define TONEKIT_SINE_AVX2_H

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#include "correct_rounding.h"
#include "math_constants.h"

namespace melody::avx2 {

#define MELODY_AVX2 __attribute__((target("avx2,fma")))

// Bit patterns of the quick try's range limits.
inline constexpr std::int32_t quick_sine_smallest_bits = 0x0D800000;  // 2^-100
inline constexpr std::int32_t sine_vector_range_bits = 0x4B800000;    // 2^24

// sine_quick_estimate() on four lanes.
MELODY_AVX2 inline __m256d sine_quick_estimate4(__m256d x) {
  using namespace math;
  const __m256d shift = _mm256_set1_pd(round_shift);
  const __m256d shifted = _mm256_fmadd_pd(x, _mm256_set1_pd(inverse_pi), shift);
  const __m256d k = _mm256_sub_pd(shifted, shift);
  // fnmadd(k, p, y) = fma(-k, p, y), the scalar kernel's operation.
  const __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(pi_low),
                                     _mm256_fnmadd_pd(k, _mm256_set1_pd(pi_high), x));

  const __m256d z = _mm256_mul_pd(r, r);
  __m256d p = _mm256_fmadd_pd(z, _mm256_set1_pd(sin_m13), _mm256_set1_pd(sin_m11));
  p = _mm256_fmadd_pd(z, p, _mm256_set1_pd(sin_m9));
  p = _mm256_fmadd_pd(z, p, _mm256_set1_pd(sin_m7));
  p = _mm256_fmadd_pd(z, p, _mm256_set1_pd(sin_m5));
  p = _mm256_fmadd_pd(z, p, _mm256_set1_pd(sin_m3));
  const __m256d magnitude = _mm256_fmadd_pd(_mm256_mul_pd(r, z), p, r);
  // (-1)^k: the parity of k, moved to the sign bit.
  const __m256d sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(shifted), 63));
  return _mm256_xor_pd(magnitude, sign);
}

// The quick try on the eight floats at `in`: stores the eight roundings at
// `out` and returns a bit per lane, set where that lane's rounding is not
// decided or its input lies outside 2^-100 <= |x| < 2^24, so that it needs
// sine() instead. Halves go through memory, which is cheaper than moving
// them across the register's 128-bit halves.
MELODY_AVX2 inline int quick_sine8(const float* in, float* out) {
  const __m256d low = sine_quick_estimate4(_mm256_cvtps_pd(_mm_loadu_ps(in)));
  const __m256d high = sine_quick_estimate4(_mm256_cvtps_pd(_mm_loadu_ps(in + 4)));
  _mm_storeu_ps(out, _mm256_cvtpd_ps(low));
  _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(high));
  // The dropped bits lie in the low 32-bit word of each estimate: gather
  // those words in lane order (the shuffle leaves 0 1 4 5 | 2 3 6 7) and
  // test all eight at once, as quick_rounding_is_decided() does.
  const __m256 low_words = _mm256_shuffle_ps(_mm256_castpd_ps(low), _mm256_castpd_ps(high),
                                             _MM_SHUFFLE(2, 0, 2, 0));
  const __m256i words =
      _mm256_permute4x64_epi64(_mm256_castps_si256(low_words), _MM_SHUFFLE(3, 1, 2, 0));
  const __m256i distance =
      _mm256_and_si256(_mm256_add_epi32(words, _mm256_set1_epi32(quick_undecided_offset)),
                       _mm256_set1_epi32(dropped_bits_mask));
  const __m256i undecided =
      _mm256_cmpgt_epi32(_mm256_set1_epi32(2 * quick_margin + 1), distance);
  // The range as integers: magnitudes of floats order like their bits.
  const __m256i magnitude = _mm256_and_si256(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), _mm256_set1_epi32(0x7FFFFFFF));
  const __m256i outside = _mm256_or_si256(
      _mm256_cmpgt_epi32(_mm256_set1_epi32(quick_sine_smallest_bits), magnitude),
      _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(sine_vector_range_bits - 1)));
  return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(undecided, outside)));
}

}  // namespace melody::avx2

#endif  // defined(__x86_64__)

#endif  // TONEKIT_SINE_AVX2_H
