// The partial loop's division by the sample rate, sixteen lanes at a time
// without the divider.
#ifndef TONEKIT_SYNTHESIS_PHASE_AVX512_H
#define TONEKIT_SYNTHESIS_PHASE_AVX512_H

#include "math/x86_kernels.h"

#if TONEKIT_X86_64_KERNELS

#include "math/x86_intrinsics.h"
#include "synthesis/partial_phase.h"

namespace melody::detail::avx512 {

// avx2::divide_by_rate8() on sixteen lanes: the same three operations, so
// the same quotients, which tools/check_correct_rounding checks against the
// division for every float; other rates divide.
TONEKIT_AVX512 inline __m512 divide_by_rate16(__m512 jw, float rate_hz) {
  if (rate_hz != sample_rate_hz) {
    return _mm512_div_ps(jw, _mm512_set1_ps(rate_hz));
  }
  const __m512 rate = _mm512_set1_ps(sample_rate_hz);
  const __m512 inverse_rate = _mm512_set1_ps(1.0F / sample_rate_hz);
  const __m512 q = _mm512_mul_ps(jw, inverse_rate);
  return _mm512_fmadd_ps(_mm512_fnmadd_ps(q, rate, jw), inverse_rate, q);
}

}  // namespace melody::detail::avx512

#endif  // TONEKIT_X86_64_KERNELS

#endif  // TONEKIT_SYNTHESIS_PHASE_AVX512_H
