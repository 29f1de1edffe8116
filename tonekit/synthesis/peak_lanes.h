// The running peak of the vector kernels: a largest magnitude per lane, and
// the lanes folded into one. max(a, b) is a > b ? a : b, so a NaN magnitude
// leaves a lane as it was and the largest magnitude wins in any order: the
// result is find_peak_scalar()'s.
#ifndef TONEKIT_SYNTHESIS_PEAK_LANES_H
#define TONEKIT_SYNTHESIS_PEAK_LANES_H

#include "math/x86_kernels.h"

#if TONEKIT_X86_64_KERNELS

#include <span>

#include "math/x86_intrinsics.h"

namespace melody::detail {

// The largest of `peak` and the stored lanes of a running peak.
inline float largest_lane(std::span<const float> lanes, float peak) {
  for (const float lane : lanes) {
    peak = lane > peak ? lane : peak;
  }
  return peak;
}

}  // namespace melody::detail

namespace melody::detail::avx2 {

TONEKIT_AVX2 inline __m256 running_peak8(__m256 peaks, __m256 samples) {
  const __m256 magnitude_bits = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  return _mm256_max_ps(_mm256_and_ps(samples, magnitude_bits), peaks);
}

// The largest of `peak` and the lanes.
TONEKIT_AVX2 inline float largest_lane8(__m256 peaks, float peak) {
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, peaks);
  return largest_lane(lanes, peak);
}

}  // namespace melody::detail::avx2

namespace melody::detail::avx512 {

TONEKIT_AVX512 inline __m512 running_peak16(__m512 peaks, __m512 samples) {
  return _mm512_max_ps(_mm512_abs_ps(samples), peaks);
}

// The largest of `peak` and the lanes.
TONEKIT_AVX512 inline float largest_lane16(__m512 peaks, float peak) {
  alignas(64) float lanes[16];
  _mm512_store_ps(lanes, peaks);
  return largest_lane(lanes, peak);
}

}  // namespace melody::detail::avx512

#endif  // TONEKIT_X86_64_KERNELS

#endif  // TONEKIT_SYNTHESIS_PEAK_LANES_H
