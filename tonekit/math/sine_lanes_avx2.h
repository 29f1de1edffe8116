// The steps of the scalar sine's quick first try on four doubles at a time
// with AVX2 and FMA, each operation the same IEEE operation in the same
// order, so every lane it decides matches sine() bit for bit. From 2^24
// on, where sine() takes its accurate path, the lanes take a wide
// reduction instead, whose estimate lies within the same error bound, so
// the same rounding test gives the correctly rounded sine that sine()
// gives. The lanes it cannot decide (|x| outside 2^-100 .. 2^44, zeros,
// NaN, infinities, undecided roundings) are left to sine().
#ifndef TONEKIT_MATH_SINE_LANES_AVX2_H
#define TONEKIT_MATH_SINE_LANES_AVX2_H

#include "math/x86_kernels.h"

#if TONEKIT_X86_64_KERNELS

#include <bit>
#include <cstdint>

#include "math/math_constants.h"
#include "math/rounding_decision.h"
#include "math/sine.h"
#include "math/x86_intrinsics.h"

namespace melody::detail::avx2 {

// Bit patterns of the quick try's range limits.
inline constexpr auto quick_sine_smallest_bits = std::bit_cast<std::uint32_t>(quick_sine_smallest);
inline constexpr auto wide_sine_range_bits = std::bit_cast<std::uint32_t>(wide_sine_range);

// The reduction of sine_quick_estimate() on four lanes: (-1)^k r.
TONEKIT_AVX2 inline __m256d reduce4(__m256d x) {
  using namespace math;
  const __m256d shift = _mm256_set1_pd(round_shift);
  const __m256d shifted = _mm256_fmadd_pd(x, _mm256_set1_pd(inverse_pi), shift);
  const __m256d k = _mm256_sub_pd(shifted, shift);
  // fnmadd(k, p, y) = fma(-k, p, y), the scalar kernel's operation.
  const __m256d r =
      _mm256_fnmadd_pd(k, _mm256_set1_pd(pi_low), _mm256_fnmadd_pd(k, _mm256_set1_pd(pi_high), x));
  // (-1)^k: the parity of k, moved to the sign bit.
  const __m256d sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(shifted), 63));
  return _mm256_xor_pd(r, sign);
}

// The wide reduction on four lanes, for 2^24 <= |x| < 2^44: k as reduce4()
// takes it (|k| < 2^43), then x - k * pi_high, exact as in reduce4() (a
// multiple of 2^-51 below 2), and pi_low and pi_tail by one fused
// multiply-add each, which leaves out k * 2^-160; (-1)^k r.
TONEKIT_AVX2 inline __m256d reduce_wide4(__m256d x) {
  using namespace math;
  const __m256d shift = _mm256_set1_pd(round_shift);
  const __m256d shifted = _mm256_fmadd_pd(x, _mm256_set1_pd(inverse_pi), shift);
  const __m256d k = _mm256_sub_pd(shifted, shift);
  const __m256d exact = _mm256_fnmadd_pd(k, _mm256_set1_pd(pi_high), x);
  const __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(pi_tail),
                                     _mm256_fnmadd_pd(k, _mm256_set1_pd(pi_low), exact));
  const __m256d sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(shifted), 63));
  return _mm256_xor_pd(r, sign);
}

// reduce4() where |x| < 2^24 and reduce_wide4() from there on; the wide
// reduction only for the groups that hold such lanes.
TONEKIT_AVX2 inline __m256d reduce_any4(__m256d x) {
  const __m256d r = reduce4(x);
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
  const __m256d wide = _mm256_cmp_pd(magnitude, _mm256_set1_pd(sine_vector_range), _CMP_GE_OQ);
  return _mm256_movemask_pd(wide) == 0 ? r : _mm256_blendv_pd(r, reduce_wide4(x), wide);
}

// The polynomial of sine_quick_estimate() on four lanes, in two parts
// that a loop can run for different lanes in one step: the square and the
// first two steps, then the rest, each operation the scalar one in order.
struct PolynomialStart {
  __m256d r;
  __m256d z;
  __m256d p;
};

TONEKIT_AVX2 inline PolynomialStart polynomial_start4(const double* at) {
  using namespace math;
  const __m256d r = _mm256_load_pd(at);
  const __m256d z = _mm256_mul_pd(r, r);
  __m256d p = _mm256_fmadd_pd(z, _mm256_set1_pd(sin_m13), _mm256_set1_pd(sin_m11));
  p = _mm256_fmadd_pd(z, p, _mm256_set1_pd(sin_m9));
  return {r, z, p};
}

TONEKIT_AVX2 inline __m256d polynomial_finish4(const PolynomialStart& s) {
  using namespace math;
  __m256d p = _mm256_fmadd_pd(s.z, s.p, _mm256_set1_pd(sin_m7));
  p = _mm256_fmadd_pd(s.z, p, _mm256_set1_pd(sin_m5));
  p = _mm256_fmadd_pd(s.z, p, _mm256_set1_pd(sin_m3));
  return _mm256_fmadd_pd(_mm256_mul_pd(s.r, s.z), p, s.r);
}

// Lane bits in the order 0 1 4 5 2 3 6 7, which the shuffle that gathers
// the low 32-bit words of two sets of four doubles leaves, back in lane
// order (the swap is its own inverse).
constexpr int in_lane_order(int bits) {
  return (bits & 0xC3) | ((bits & 0x0C) << 2) | ((bits & 0x30) >> 2);
}

// quick_rounding_is_decided() on eight lanes: a bit per lane, in the
// shuffled order above, set where the rounding of the estimates low and
// high is not decided. The dropped bits lie in the low 32-bit word of each
// estimate.
TONEKIT_AVX2 inline int undecided8_shuffled(__m256d low, __m256d high) {
  const __m256i low_words = _mm256_castps_si256(
      _mm256_shuffle_ps(_mm256_castpd_ps(low), _mm256_castpd_ps(high), _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256i distance =
      _mm256_and_si256(_mm256_add_epi32(low_words, _mm256_set1_epi32(quick_undecided_offset)),
                       _mm256_set1_epi32(dropped_bits_mask));
  const __m256i decided = _mm256_cmpgt_epi32(distance, _mm256_set1_epi32(quick_undecided_span - 1));
  return ~_mm256_movemask_ps(_mm256_castsi256_ps(decided)) & 0xFF;
}

// The vector range 2^-100 <= |x| < 2^44 as one signed comparison of a
// float's bits: shifting out the sign leaves twice the magnitude's bit
// pattern, adding outside_bias = 2^31 - 2 * bits(2^-100) moves the range to
// the bottom of the signed integers, and what lies above outside_top is
// outside it (or NaN).
inline constexpr auto outside_bias =
    static_cast<std::int32_t>(0x80000000U - 2U * quick_sine_smallest_bits);
inline constexpr auto outside_top = static_cast<std::int32_t>(
    (2U * (wide_sine_range_bits - quick_sine_smallest_bits) - 1U) ^ 0x80000000U);

// A bit per lane, set where the input lies outside the vector range,
// for the eight floats at `in`; three integer operations.
TONEKIT_AVX2 inline int outside8(const float* in) {
  const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i shifted =
      _mm256_add_epi32(_mm256_slli_epi32(bits, 1), _mm256_set1_epi32(outside_bias));
  return _mm256_movemask_ps(
      _mm256_castsi256_ps(_mm256_cmpgt_epi32(shifted, _mm256_set1_epi32(outside_top))));
}

}  // namespace melody::detail::avx2

#endif  // TONEKIT_X86_64_KERNELS

#endif  // TONEKIT_MATH_SINE_LANES_AVX2_H
