// The steps of the scalar sine's quick first try on four doubles at a time
// with AVX2 and FMA, each operation the same IEEE operation in the same
// order, so every lane it decides matches sine() bit for bit. The lanes it
// cannot decide (|x| outside 2^-100 .. 2^24, zeros, NaN, infinities,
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

// The reduction of sine_quick_estimate() on four lanes: (-1)^k r.
MELODY_AVX2 inline __m256d reduce4(__m256d x) {
  using namespace math;
  const __m256d shift = _mm256_set1_pd(round_shift);
  const __m256d shifted = _mm256_fmadd_pd(x, _mm256_set1_pd(inverse_pi), shift);
  const __m256d k = _mm256_sub_pd(shifted, shift);
  // fnmadd(k, p, y) = fma(-k, p, y), the scalar kernel's operation.
  const __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(pi_low),
                                     _mm256_fnmadd_pd(k, _mm256_set1_pd(pi_high), x));
  // (-1)^k: the parity of k, moved to the sign bit.
  const __m256d sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(shifted), 63));
  return _mm256_xor_pd(r, sign);
}

// The polynomial of sine_quick_estimate() on four lanes.
MELODY_AVX2 inline __m256d sin_polynomial4(__m256d r) {
  using namespace math;
  const __m256d z = _mm256_mul_pd(r, r);
  __m256d p = _mm256_fmadd_pd(z, _mm256_set1_pd(sin_m13), _mm256_set1_pd(sin_m11));
  p = _mm256_fmadd_pd(z, p, _mm256_set1_pd(sin_m9));
  p = _mm256_fmadd_pd(z, p, _mm256_set1_pd(sin_m7));
  p = _mm256_fmadd_pd(z, p, _mm256_set1_pd(sin_m5));
  p = _mm256_fmadd_pd(z, p, _mm256_set1_pd(sin_m3));
  return _mm256_fmadd_pd(_mm256_mul_pd(r, z), p, r);
}

// quick_rounding_is_decided() on four lanes: a bit per lane, set where the
// rounding is not decided.
MELODY_AVX2 inline int undecided4(__m256d estimate) {
  const __m256i distance = _mm256_and_si256(
      _mm256_add_epi64(_mm256_castpd_si256(estimate), _mm256_set1_epi64x(quick_undecided_offset)),
      _mm256_set1_epi64x(dropped_bits_mask));
  return _mm256_movemask_pd(_mm256_castsi256_pd(
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(2 * quick_margin + 1), distance)));
}

// A bit per lane, set where the input lies outside the quick try's range
// 2^-100 <= |x| < 2^24 (or is NaN). Compared as integers: magnitudes of
// floats order like their bit patterns.
MELODY_AVX2 inline int outside_quick_range8(__m256 x) {
  const __m256i magnitude =
      _mm256_and_si256(_mm256_castps_si256(x), _mm256_set1_epi32(0x7FFFFFFF));
  const __m256i outside = _mm256_or_si256(
      _mm256_cmpgt_epi32(_mm256_set1_epi32(quick_sine_smallest_bits), magnitude),
      _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(sine_vector_range_bits - 1)));
  return _mm256_movemask_ps(_mm256_castsi256_ps(outside));
}

}  // namespace melody::avx2

#endif  // defined(__x86_64__)

#endif  // TONEKIT_SINE_AVX2_H
