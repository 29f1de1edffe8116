// One partial on eight samples at a time: phases from a multiplication and
// two fused multiply-adds in place of the divider (the quotient itself
// wherever the vector sine uses it), the vector sine over stretches of 1024,
// and the scalar kernel for the last length % 8 samples. Result: exactly
// add_partial_scalar()'s samples, and the peak find_peak_scalar() gives.
#include "synthesis/partial_avx2.h"

#include <algorithm>

#include "math/sine.h"
#include "math/sine_stretch_avx2.h"
#include "math/x86_kernels.h"
#include "synthesis/partial_phase.h"
#include "synthesis/partial_scalar.h"
#include "synthesis/peak_lanes.h"
#include "synthesis/phase_avx2.h"

namespace melody::detail {

#if TONEKIT_X86_64_KERNELS

namespace {

// (index * w) / rate for eight samples; see divide_by_rate8() for the
// lanes where it differs from the division.
TONEKIT_AVX2 inline __m256 phases8(__m256i index, __m256 w, float rate_hz) {
  return avx2::divide_by_rate8(_mm256_mul_ps(_mm256_cvtepi32_ps(index), w), rate_hz);
}

TONEKIT_AVX2 void phases_of(float* phases, std::size_t first_index, std::size_t length, __m256 w,
                            float rate_hz) {
  // Sample indices stay below 2^31, so they fit the 32-bit lanes.
  __m256i index = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(first_index)),
                                   _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i step = _mm256_set1_epi32(8);
  for (std::size_t k = 0; k < length; k += 8) {
    _mm256_store_ps(phases + k, phases8(index, w, rate_hz));
    index = _mm256_add_epi32(index, step);
  }
}

// The partial over the block; with `with_peak`, also the block's peak
// after it, else 0.
template <bool with_peak>
TONEKIT_AVX2 float add_partial_to_block(float* block, std::size_t first_index, std::size_t length,
                                        float angular_hz, float amplitude, float rate_hz) {
  alignas(32) float phases[avx2::stretch_length];
  alignas(32) float sines[avx2::stretch_length];
  const __m256 w = _mm256_set1_ps(angular_hz);
  const __m256 a = _mm256_set1_ps(amplitude);
  __m256 peaks = _mm256_setzero_ps();
  const std::size_t vector_length = length / 8 * 8;
  for (std::size_t start = 0; start < vector_length; start += avx2::stretch_length) {
    const std::size_t pass = std::min(avx2::stretch_length, vector_length - start);
    const std::size_t first = first_index + start;
    float* samples = block + start;
    // Lanes the vector sine leaves to sine() get their phase by division.
    const auto phase = [first, angular_hz, rate_hz](std::size_t i) {
      return partial_phase(first + i, angular_hz, rate_hz);
    };
    const auto add = [&](std::size_t i, __m256 s) TONEKIT_AVX2 {
      const __m256 sum = _mm256_add_ps(_mm256_mul_ps(s, a), _mm256_loadu_ps(samples + i));
      _mm256_storeu_ps(samples + i, sum);
      if constexpr (with_peak) {
        peaks = avx2::running_peak8(peaks, sum);
      }
    };
    phases_of(phases, first, pass, w, rate_hz);
    if (phases_in_quick_range(first, pass, angular_hz, rate_hz)) {
      avx2::sine_stretch<avx2::Inputs::in_quick_range>(phases, pass, phase, sines, add);
    } else {
      avx2::sine_stretch<avx2::Inputs::any>(phases, pass, phase, sines, add);
    }
  }
  const float tail_peak =
      add_partial_to_tail<with_peak>(block + vector_length, first_index + vector_length,
                                     length - vector_length, angular_hz, amplitude, rate_hz);
  return with_peak ? avx2::largest_lane8(peaks, tail_peak) : 0.0F;
}

}  // namespace

TONEKIT_AVX2 void add_partial_avx2(float* block, std::size_t first_index, std::size_t length,
                                   float angular_hz, float amplitude, float rate_hz) {
  add_partial_to_block<false>(block, first_index, length, angular_hz, amplitude, rate_hz);
}

TONEKIT_AVX2 float add_partial_and_peak_avx2(float* block, std::size_t first_index,
                                             std::size_t length, float angular_hz, float amplitude,
                                             float rate_hz) {
  return add_partial_to_block<true>(block, first_index, length, angular_hz, amplitude, rate_hz);
}

#else

void add_partial_avx2(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                      float amplitude, float rate_hz) {
  add_partial_scalar(block, first_index, length, angular_hz, amplitude, rate_hz);
}

float add_partial_and_peak_avx2(float* block, std::size_t first_index, std::size_t length,
                                float angular_hz, float amplitude, float rate_hz) {
  return add_partial_and_peak_scalar(block, first_index, length, angular_hz, amplitude, rate_hz);
}

#endif

}  // namespace melody::detail
