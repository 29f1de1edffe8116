// Eight correctly rounded sines at once with AVX2: the scalar kernel's
// small-range steps on four doubles at a time, each operation the same
// IEEE operation in the same order, so every lane matches sine() bit for
// bit. Lanes the vector steps cannot decide (|x| >= 2^24, zeros, NaN,
// infinities, undecided roundings) are recomputed with sine().
#ifndef TONEKIT_SINE_AVX2_H
#define TONEKIT_SINE_AVX2_H

#if defined(__x86_64__)

#include <immintrin.h>

#include "correct_rounding.h"
#include "math_constants.h"

namespace melody::avx2 {

#define MELODY_AVX2 __attribute__((target("avx2")))

MELODY_AVX2 inline __m256d sine_estimate4(__m256d x) {
  using namespace math;
  const __m256d round_shift = _mm256_set1_pd(0x1.8p52);
  const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(thirty_two_over_pi)), round_shift);
  const __m256d k = _mm256_sub_pd(shifted, round_shift);
  const __m256d r1 = _mm256_sub_pd(x, _mm256_mul_pd(k, _mm256_set1_pd(pi_over_32_part1)));
  const __m256d r2 = _mm256_sub_pd(r1, _mm256_mul_pd(k, _mm256_set1_pd(pi_over_32_part2)));
  const __m256d r3 = _mm256_sub_pd(r2, _mm256_mul_pd(k, _mm256_set1_pd(pi_over_32_part3)));
  const __m256d r = _mm256_sub_pd(r3, _mm256_mul_pd(k, _mm256_set1_pd(pi_over_32_part4)));

  const __m256i i = _mm256_castpd_si256(shifted);
  const __m256i mask = _mm256_set1_epi64x(63);
  const __m256i sin_index = _mm256_and_si256(i, mask);
  const __m256i cos_index = _mm256_and_si256(_mm256_add_epi64(i, _mm256_set1_epi64x(16)), mask);
  const __m256d sin_a = _mm256_i64gather_pd(sin_i_pi_over_32, sin_index, 8);
  const __m256d cos_a = _mm256_i64gather_pd(sin_i_pi_over_32, cos_index, 8);

  const __m256d z = _mm256_mul_pd(r, r);
  __m256d sin_tail = _mm256_mul_pd(z, _mm256_set1_pd(sin_c9));
  sin_tail = _mm256_mul_pd(z, _mm256_add_pd(_mm256_set1_pd(sin_c7), sin_tail));
  sin_tail = _mm256_mul_pd(z, _mm256_add_pd(_mm256_set1_pd(sin_c5), sin_tail));
  sin_tail = _mm256_add_pd(_mm256_set1_pd(sin_c3), sin_tail);
  const __m256d sin_r = _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(r, z), sin_tail));
  __m256d cos_tail = _mm256_mul_pd(z, _mm256_set1_pd(cos_c8));
  cos_tail = _mm256_mul_pd(z, _mm256_add_pd(_mm256_set1_pd(cos_c6), cos_tail));
  cos_tail = _mm256_mul_pd(z, _mm256_add_pd(_mm256_set1_pd(cos_c4), cos_tail));
  cos_tail = _mm256_mul_pd(z, _mm256_add_pd(_mm256_set1_pd(cos_c2), cos_tail));
  const __m256d cos_r = _mm256_add_pd(_mm256_set1_pd(1.0), cos_tail);
  return _mm256_add_pd(_mm256_mul_pd(sin_a, cos_r), _mm256_mul_pd(cos_a, sin_r));
}

// The float rounding of each estimate, and whether it is decided; the same
// test as rounding_is_decided().
MELODY_AVX2 inline __m128 round_estimate4(__m256d estimate, __m128& decided) {
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), estimate);
  const __m256d margin = _mm256_mul_pd(magnitude, _mm256_set1_pd(0x1p-49));
  const __m128 low = _mm256_cvtpd_ps(_mm256_sub_pd(estimate, margin));
  const __m128 high = _mm256_cvtpd_ps(_mm256_add_pd(estimate, margin));
  decided = _mm_cmpeq_ps(low, high);
  return low;
}

MELODY_AVX2 inline __m256 sine8(__m256 x) {
  __m128 decided_low;
  __m128 decided_high;
  const __m128 low = round_estimate4(sine_estimate4(_mm256_cvtps_pd(_mm256_castps256_ps128(x))), decided_low);
  const __m128 high = round_estimate4(sine_estimate4(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1))), decided_high);
  __m256 result = _mm256_set_m128(high, low);
  const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0F), x);
  // Selects the lanes the vector steps handle: 0 < |x| < 2^24 and decided.
  const __m256 in_range = _mm256_and_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(sine_vector_range), _CMP_LT_OQ),
                                        _mm256_cmp_ps(magnitude, _mm256_setzero_ps(), _CMP_GT_OQ));
  const __m256 handled = _mm256_and_ps(in_range, _mm256_set_m128(decided_high, decided_low));
  const int handled_lanes = _mm256_movemask_ps(handled);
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
