// One partial on sixteen samples at a time: the phases of avx2's kernel
// (a multiplication and two fused multiply-adds in place of the divider),
// formed as the vector sine takes them over stretches of 1024, and the
// scalar kernel for the last length % 16 samples. Result: exactly
// add_partial_scalar()'s samples, and the peak find_peak_scalar() gives.
#include "synthesis/partial_avx512.h"

#include <algorithm>

#include "math/sine_stretch_avx512.h"
#include "math/x86_kernels.h"
#include "synthesis/partial_phase.h"
#include "synthesis/partial_scalar.h"
#include "synthesis/peak_lanes.h"
#include "synthesis/phase_avx512.h"

namespace melody::detail {

#if TONEKIT_X86_64_KERNELS

namespace {

// The partial over the block; with `with_peak`, also the block's peak
// after it, else 0.
template <bool with_peak>
TONEKIT_AVX512 float add_partial_to_block(float* block, std::size_t first_index, std::size_t length,
                                          float angular_hz, float amplitude, float rate_hz) {
  alignas(64) float sines[avx512::stretch_length];
  const __m512 w = _mm512_set1_ps(angular_hz);
  const __m512 a = _mm512_set1_ps(amplitude);
  __m512 peaks = _mm512_setzero_ps();
  const std::size_t vector_length = length / 16 * 16;
  for (std::size_t start = 0; start < vector_length; start += avx512::stretch_length) {
    const std::size_t pass = std::min(avx512::stretch_length, vector_length - start);
    const std::size_t first = first_index + start;
    float* samples = block + start;
    // (index * w) / rate for sixteen samples at a time, in turn; see
    // avx2::divide_by_rate8() for the lanes where it differs from the
    // division. Sample indices stay below 2^31, so they fit the 32-bit
    // lanes. Stepping the indices costs one addition where forming them
    // from the lane took a move from a general register as well.
    __m512i index =
        _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(first)),
                         _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m512i step = _mm512_set1_epi32(16);
    const auto vector_phases = [&index, step, w, rate_hz](std::size_t) TONEKIT_AVX512 {
      const __m512 jw = _mm512_mul_ps(_mm512_cvtepi32_ps(index), w);
      index = _mm512_add_epi32(index, step);
      return avx512::divide_by_rate16(jw, rate_hz);
    };
    // Lanes the vector sine leaves to sine() get their phase by division.
    const auto phase = [first, angular_hz, rate_hz](std::size_t i) {
      return partial_phase(first + i, angular_hz, rate_hz);
    };
    const auto add = [&](std::size_t i, __m512 s) TONEKIT_AVX512 {
      const __m512 sum = _mm512_add_ps(_mm512_mul_ps(s, a), _mm512_loadu_ps(samples + i));
      _mm512_storeu_ps(samples + i, sum);
      if constexpr (with_peak) {
        peaks = avx512::running_peak16(peaks, sum);
      }
    };
    if (phases_in_quick_range(first, pass, angular_hz, rate_hz)) {
      avx512::sine_stretch<avx512::Inputs::in_quick_range>(pass, vector_phases, phase, sines, add);
    } else {
      avx512::sine_stretch<avx512::Inputs::any>(pass, vector_phases, phase, sines, add);
    }
  }
  const float tail_peak =
      add_partial_to_tail<with_peak>(block + vector_length, first_index + vector_length,
                                     length - vector_length, angular_hz, amplitude, rate_hz);
  return with_peak ? avx512::largest_lane16(peaks, tail_peak) : 0.0F;
}

}  // namespace

TONEKIT_AVX512 void add_partial_avx512(float* block, std::size_t first_index, std::size_t length,
                                       float angular_hz, float amplitude, float rate_hz) {
  add_partial_to_block<false>(block, first_index, length, angular_hz, amplitude, rate_hz);
}

TONEKIT_AVX512 float add_partial_and_peak_avx512(float* block, std::size_t first_index,
                                                 std::size_t length, float angular_hz,
                                                 float amplitude, float rate_hz) {
  return add_partial_to_block<true>(block, first_index, length, angular_hz, amplitude, rate_hz);
}

#else

void add_partial_avx512(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                        float amplitude, float rate_hz) {
  add_partial_scalar(block, first_index, length, angular_hz, amplitude, rate_hz);
}

float add_partial_and_peak_avx512(float* block, std::size_t first_index, std::size_t length,
                                  float angular_hz, float amplitude, float rate_hz) {
  return add_partial_and_peak_scalar(block, first_index, length, angular_hz, amplitude, rate_hz);
}

#endif

}  // namespace melody::detail
