// The steps of the scalar sine's quick first try on eight doubles at a time
// with AVX-512, each operation the same IEEE operation in the same order as
// sine()'s, so every lane it decides matches sine() bit for bit. The lanes
// it cannot decide (|x| outside 2^-100 .. 2^44, zeros, NaN, infinities,
// undecided roundings) are left to sine(). From 2^24 on, where sine() takes
// its accurate path, the lanes take a wide reduction instead, whose
// estimate lies within the same error bound, so the same rounding test
// gives the correctly rounded sine that sine() gives. Tests give a mask register, a
// bit per lane.
#ifndef TONEKIT_MATH_SINE_LANES_AVX512_H
#define TONEKIT_MATH_SINE_LANES_AVX512_H

#include "math/x86_kernels.h"

#if TONEKIT_X86_64_KERNELS

#include <cstddef>
#include <cstdint>

#include "math/math_constants.h"
#include "math/rounding_decision.h"
#include "math/sine_lanes_avx2.h"  // avx2::outside_bias, avx2::outside_top
#include "math/x86_intrinsics.h"

namespace melody::detail::avx512 {

// A value the compiler keeps in a register. It cannot see through the
// empty statement, so it cannot fold the constant back into a memory
// operand of every instruction that uses it: a load each in a loop whose
// load ports are as busy as its fused multiply-adds.
template <typename Vector>
TONEKIT_AVX512 inline Vector in_register(Vector v) {
  asm("" : "+v"(v));
  return v;
}

// The constants of the reduction, the polynomial and the rounding test,
// made once before a loop; from sine_constants() they stay in registers.
struct SineConstants {
  __m512d shift;
  __m512d inverse_pi;
  __m512d pi_high;
  __m512d pi_low;
  __m512d sin_m13;
  __m512d sin_m11;
  __m512d sin_m9;
  __m512d sin_m7;
  __m512d sin_m5;
  __m512d sin_m3;
  __m512i even_words;
  __m512i undecided_offset;
  __m512i decided_bits;
};

TONEKIT_AVX512 inline SineConstants sine_constants() {
  using namespace math;
  return {
      in_register(_mm512_set1_pd(round_shift)),
      in_register(_mm512_set1_pd(inverse_pi)),
      in_register(_mm512_set1_pd(pi_high)),
      in_register(_mm512_set1_pd(pi_low)),
      in_register(_mm512_set1_pd(sin_m13)),
      in_register(_mm512_set1_pd(sin_m11)),
      in_register(_mm512_set1_pd(sin_m9)),
      in_register(_mm512_set1_pd(sin_m7)),
      in_register(_mm512_set1_pd(sin_m5)),
      in_register(_mm512_set1_pd(sin_m3)),
      in_register(_mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30)),
      in_register(_mm512_set1_epi32(static_cast<std::int32_t>(quick_undecided_offset))),
      in_register(_mm512_set1_epi32(static_cast<std::int32_t>(quick_decided_bits))),
  };
}

// The reduction of sine_quick_estimate() on eight lanes: (-1)^k r.
TONEKIT_AVX512 inline __m512d reduce8(__m512d x, const SineConstants& c) {
  const __m512d shifted = _mm512_fmadd_pd(x, c.inverse_pi, c.shift);
  const __m512d k = _mm512_sub_pd(shifted, c.shift);
  // fnmadd(k, p, y) = fma(-k, p, y), the scalar kernel's operation.
  const __m512d r = _mm512_fnmadd_pd(k, c.pi_low, _mm512_fnmadd_pd(k, c.pi_high, x));
  // (-1)^k: the parity of k, moved to the sign bit.
  const __m512d sign = _mm512_castsi512_pd(_mm512_slli_epi64(_mm512_castpd_si512(shifted), 63));
  return _mm512_xor_pd(r, sign);
}

TONEKIT_AVX512 inline __m512d reduce8(__m512d x) { return reduce8(x, sine_constants()); }

// avx2::reduce_wide4() on eight lanes, the same operations; (-1)^k r.
TONEKIT_AVX512 inline __m512d reduce_wide8(__m512d x) {
  using namespace math;
  const __m512d shift = _mm512_set1_pd(round_shift);
  const __m512d shifted = _mm512_fmadd_pd(x, _mm512_set1_pd(inverse_pi), shift);
  const __m512d k = _mm512_sub_pd(shifted, shift);
  const __m512d exact = _mm512_fnmadd_pd(k, _mm512_set1_pd(pi_high), x);
  const __m512d r = _mm512_fnmadd_pd(k, _mm512_set1_pd(pi_tail),
                                     _mm512_fnmadd_pd(k, _mm512_set1_pd(pi_low), exact));
  const __m512d sign = _mm512_castsi512_pd(_mm512_slli_epi64(_mm512_castpd_si512(shifted), 63));
  return _mm512_xor_pd(r, sign);
}

// reduce8() where |x| < 2^24 and reduce_wide8() from there on; the wide
// reduction only for the groups that hold such lanes.
TONEKIT_AVX512 inline __m512d reduce_any8(__m512d x, const SineConstants& c) {
  const __m512d r = reduce8(x, c);
  const __mmask8 wide =
      _mm512_cmp_pd_mask(_mm512_abs_pd(x), _mm512_set1_pd(sine_vector_range), _CMP_GE_OQ);
  return wide == 0 ? r : _mm512_mask_mov_pd(r, wide, reduce_wide8(x));
}

TONEKIT_AVX512 inline __m512d reduce_any8(__m512d x) { return reduce_any8(x, sine_constants()); }

// The polynomial of sine_quick_estimate() on n sets of eight lanes at
// once, step by step across the sets, so that n independent chains of
// dependent fused multiply-adds reach the scheduler side by side; each
// lane's operations are the scalar polynomial's, in its order.
template <std::size_t n>
TONEKIT_AVX512 inline void sin_polynomials8(__m512d (&r)[n], const SineConstants& c) {
  __m512d z[n];
  __m512d p[n];
  for (std::size_t j = 0; j < n; ++j) {
    z[j] = _mm512_mul_pd(r[j], r[j]);
  }
  for (std::size_t j = 0; j < n; ++j) {
    p[j] = _mm512_fmadd_pd(z[j], c.sin_m13, c.sin_m11);
  }
  for (const __m512d coefficient : {c.sin_m9, c.sin_m7, c.sin_m5, c.sin_m3}) {
    for (std::size_t j = 0; j < n; ++j) {
      p[j] = _mm512_fmadd_pd(z[j], p[j], coefficient);
    }
  }
  for (std::size_t j = 0; j < n; ++j) {
    r[j] = _mm512_fmadd_pd(_mm512_mul_pd(r[j], z[j]), p[j], r[j]);
  }
}

// quick_rounding_is_decided() on the sixteen lanes of two sets of eight
// estimates, set in lane order where the rounding is not decided. The low
// 32-bit words, which hold the dropped bits, are gathered in one
// permutation; an addition and a test of the bits above the undecided span
// then decide sixteen lanes: three integer instructions.
TONEKIT_AVX512 inline __mmask16 undecided16(__m512d low, __m512d high, const SineConstants& c) {
  const __m512i words =
      _mm512_permutex2var_epi32(_mm512_castpd_si512(low), c.even_words, _mm512_castpd_si512(high));
  return _mm512_testn_epi32_mask(_mm512_add_epi32(words, c.undecided_offset), c.decided_bits);
}

TONEKIT_AVX512 inline __mmask16 undecided16(__m512d low, __m512d high) {
  return undecided16(low, high, sine_constants());
}

// The sixteen floats rounded from two sets of eight estimates, in order.
TONEKIT_AVX512 inline __m512 to_floats16(__m512d low, __m512d high) {
  return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(low)), _mm512_cvtpd_ps(high), 1);
}

// Set where the input lies outside the vector range 2^-100 <= |x| < 2^44
// (or is NaN), for sixteen floats: the comparison of avx2::outside8().
TONEKIT_AVX512 inline __mmask16 outside16(__m512 x) {
  const __m512i shifted = _mm512_add_epi32(_mm512_slli_epi32(_mm512_castps_si512(x), 1),
                                           _mm512_set1_epi32(avx2::outside_bias));
  return _mm512_cmpgt_epi32_mask(shifted, _mm512_set1_epi32(avx2::outside_top));
}

}  // namespace melody::detail::avx512

#endif  // TONEKIT_X86_64_KERNELS

#endif  // TONEKIT_MATH_SINE_LANES_AVX512_H
