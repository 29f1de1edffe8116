// Peak and normalisation on eight samples at a time: a running maximum of
// magnitudes per lane, in which a NaN never wins, and a true division per
// sample; the scalar kernels take the last count % 8. Result: exactly the
// scalar kernels'.
#include "synthesis/normalise_avx2.h"

#include "math/x86_kernels.h"
#include "synthesis/normalise_scalar.h"
#include "synthesis/peak_lanes.h"

#if TONEKIT_X86_64_KERNELS
#include "math/x86_intrinsics.h"
#endif

namespace melody::detail {

#if TONEKIT_X86_64_KERNELS

TONEKIT_AVX2 float find_peak_avx2(const float* samples, std::size_t count) {
  __m256 peaks = _mm256_setzero_ps();
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    peaks = avx2::running_peak8(peaks, _mm256_loadu_ps(samples + i));
  }
  return avx2::largest_lane8(peaks, find_peak_scalar(samples + i, count - i));
}

TONEKIT_AVX2 void divide_by_peak_avx2(float* samples, std::size_t count, float peak) {
  const __m256 divisor = _mm256_set1_ps(peak);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm256_storeu_ps(samples + i, _mm256_div_ps(_mm256_loadu_ps(samples + i), divisor));
  }
  divide_by_peak_scalar(samples + i, count - i, peak);
}

#else

float find_peak_avx2(const float* samples, std::size_t count) {
  return find_peak_scalar(samples, count);
}

void divide_by_peak_avx2(float* samples, std::size_t count, float peak) {
  divide_by_peak_scalar(samples, count, peak);
}

#endif

}  // namespace melody::detail
