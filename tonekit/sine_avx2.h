// Eight correctly rounded sines at once with AVX2: the scalar kernel's
// quick first try on four doubles at a time, each operation the same IEEE
// operation in the same order, so every lane matches sine() bit for bit.
// Lanes that try cannot decide (|x| >= 2^24, zeros, NaN, infinities,
// undecided roundings) are recomputed with sine().
#ifndef TONEKIT_SINE_AVX2_H
#define TONEKIT_SINE_AVX2_H

#if defined(__x86_64__)

#include <immintrin.h>

#include "correct_rounding.h"
#include "math_constants.h"

namespace melody::avx2 {

#define MELODY_AVX2 __attribute__((target("avx2")))

// sine_quick_estimate() on four lanes.
MELODY_AVX2 inline __m256d sine_quick_estimate4(__m256d x) {
  using namespace math;
  const __m256d shift = _mm256_set1_pd(round_shift);
  const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(inverse_pi)), shift);
  const __m256d k = _mm256_sub_pd(shifted, shift);
  const __m256d r1 = _mm256_sub_pd(x, _mm256_mul_pd(k, _mm256_set1_pd(pi_part1)));
  const __m256d r2 = _mm256_sub_pd(r1, _mm256_mul_pd(k, _mm256_set1_pd(pi_part2)));
  const __m256d r = _mm256_sub_pd(r2, _mm256_mul_pd(k, _mm256_set1_pd(pi_part3)));

  const __m256d z = _mm256_mul_pd(r, r);
  const __m256d z2 = _mm256_mul_pd(z, z);
  const __m256d z4 = _mm256_mul_pd(z2, z2);
  const __m256d p01 =
      _mm256_add_pd(_mm256_set1_pd(sin_t3), _mm256_mul_pd(z, _mm256_set1_pd(sin_t5)));
  const __m256d p23 =
      _mm256_add_pd(_mm256_set1_pd(sin_t7), _mm256_mul_pd(z, _mm256_set1_pd(sin_t9)));
  const __m256d p45 =
      _mm256_add_pd(_mm256_set1_pd(sin_t11), _mm256_mul_pd(z, _mm256_set1_pd(sin_t13)));
  const __m256d p67 =
      _mm256_add_pd(_mm256_set1_pd(sin_t15), _mm256_mul_pd(z, _mm256_set1_pd(sin_t17)));
  const __m256d low = _mm256_add_pd(p01, _mm256_mul_pd(z2, p23));
  const __m256d high = _mm256_add_pd(p45, _mm256_mul_pd(z2, p67));
  const __m256d p = _mm256_add_pd(low, _mm256_mul_pd(z4, high));
  const __m256d magnitude = _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(r, z), p));
  // (-1)^k: the parity of k, moved to the sign bit.
  const __m256d sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(shifted), 63));
  return _mm256_xor_pd(magnitude, sign);
}

// quick_rounding_is_decided() on four lanes: the roundings, and a bit per
// lane that is set where the rounding is decided.
MELODY_AVX2 inline __m128 round_estimate4(__m256d estimate, int& decided) {
  const __m256i dropped =
      _mm256_and_si256(_mm256_castpd_si256(estimate), _mm256_set1_epi64x(0x1FFFFFFF));
  const __m256i from_halfway = _mm256_sub_epi64(dropped, _mm256_set1_epi64x(0x10000000));
  const __m256i above = _mm256_cmpgt_epi64(from_halfway, _mm256_set1_epi64x(0x2000));
  const __m256i below = _mm256_cmpgt_epi64(_mm256_set1_epi64x(-0x2000), from_halfway);
  decided = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_or_si256(above, below)));
  return _mm256_cvtpd_ps(estimate);
}

MELODY_AVX2 inline __m256 sine8(__m256 x) {
  int decided_low = 0;
  int decided_high = 0;
  const __m128 low = round_estimate4(
      sine_quick_estimate4(_mm256_cvtps_pd(_mm256_castps256_ps128(x))), decided_low);
  const __m128 high = round_estimate4(
      sine_quick_estimate4(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1))), decided_high);
  __m256 result = _mm256_set_m128(high, low);
  const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0F), x);
  // Selects the lanes the quick try handles: 2^-100 <= |x| < 2^24.
  const __m256 in_range =
      _mm256_and_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(sine_vector_range), _CMP_LT_OQ),
                    _mm256_cmp_ps(magnitude, _mm256_set1_ps(quick_sine_smallest), _CMP_GE_OQ));
  const int handled_lanes = _mm256_movemask_ps(in_range) & (decided_low | (decided_high << 4));
  if (handled_lanes != 0xFF) {
    alignas(32) float inputs[8];
    alignas(32) float outputs[8];
    _mm256_store_ps(inputs, x);
    _mm256_store_ps(outputs, result);
    for (int lane = 0; lane < 8; ++lane) {
      if ((handled_lanes & (1 << lane)) == 0) {
        outputs[lane] = sine(inputs[lane]);
      }
    }
    result = _mm256_load_ps(outputs);
  }
  return result;
}

}  // namespace melody::avx2

#endif  // defined(__x86_64__)

#endif  // TONEKIT_SINE_AVX2_H
