// The partial loop's division by the sample rate, eight lanes at a time
// without the divider, whose throughput would bound the loop.
#ifndef TONEKIT_SYNTHESIS_PHASE_AVX2_H
#define TONEKIT_SYNTHESIS_PHASE_AVX2_H

#include "math/x86_kernels.h"

#if TONEKIT_X86_64_KERNELS

#include "math/x86_intrinsics.h"
#include "synthesis/partial_phase.h"

namespace melody::detail::avx2 {

// jw / rate. At 44100, q = jw * RN(1/44100) lies within an ulp of the quotient, the
// residual jw - 44100 q is exact in one fused multiply-add, and one more
// gives the correctly rounded quotient. Checked against the division for
// every float jw (tools/check_correct_rounding): the two differ only where
// both lie outside the vector sine's range (the quotient is below 2^-126, or
// jw is infinite), lanes it leaves to sine() with the phase computed again
// by division. Other rates have had no such check, so they divide.
TONEKIT_AVX2 inline __m256 divide_by_rate8(__m256 jw, float rate_hz) {
  if (rate_hz != sample_rate_hz) {
    return _mm256_div_ps(jw, _mm256_set1_ps(rate_hz));
  }
  const __m256 rate = _mm256_set1_ps(sample_rate_hz);
  const __m256 inverse_rate = _mm256_set1_ps(1.0F / sample_rate_hz);
  const __m256 q = _mm256_mul_ps(jw, inverse_rate);
  return _mm256_fmadd_ps(_mm256_fnmadd_ps(q, rate, jw), inverse_rate, q);
}

}  // namespace melody::detail::avx2

#endif  // TONEKIT_X86_64_KERNELS

#endif  // TONEKIT_SYNTHESIS_PHASE_AVX2_H
