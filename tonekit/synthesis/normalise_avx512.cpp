// Peak and normalisation on sixteen samples at a time: a running maximum of
// magnitudes per lane, in which a NaN never wins, and a true division per
// sample; the scalar kernels take the last count % 16. Result: exactly the
// scalar kernels'.
#include "synthesis/normalise_avx512.h"

#include "math/x86_kernels.h"
#include "synthesis/normalise_scalar.h"
#include "synthesis/peak_lanes.h"

#if TONEKIT_X86_64_KERNELS
#include "math/x86_intrinsics.h"
#endif

namespace melody::detail {

#if TONEKIT_X86_64_KERNELS

TONEKIT_AVX512 float find_peak_avx512(const float* samples, std::size_t count) {
  __m512 peaks = _mm512_setzero_ps();
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    peaks = avx512::running_peak16(peaks, _mm512_loadu_ps(samples + i));
  }
  return avx512::largest_lane16(peaks, find_peak_scalar(samples + i, count - i));
}

TONEKIT_AVX512 void divide_by_peak_avx512(float* samples, std::size_t count, float peak) {
  const __m512 divisor = _mm512_set1_ps(peak);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    _mm512_storeu_ps(samples + i, _mm512_div_ps(_mm512_loadu_ps(samples + i), divisor));
  }
  divide_by_peak_scalar(samples + i, count - i, peak);
}

#else

float find_peak_avx512(const float* samples, std::size_t count) {
  return find_peak_scalar(samples, count);
}

void divide_by_peak_avx512(float* samples, std::size_t count, float peak) {
  divide_by_peak_scalar(samples, count, peak);
}

#endif

}  // namespace melody::detail
