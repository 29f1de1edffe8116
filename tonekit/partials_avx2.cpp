#include "note_synthesis.h"
#include "sine_avx2.h"

namespace melody {

#if defined(__x86_64__)

MELODY_AVX2 void add_partial_avx2(float* block, std::size_t first_index, std::size_t length,
                                  float angular_hz, float amplitude) {
  const __m256 w = _mm256_set1_ps(angular_hz);
  const __m256 a = _mm256_set1_ps(amplitude);
  const __m256 rate = _mm256_set1_ps(sample_rate_hz);
  // Sample indices stay below 2^31, so they fit the 32-bit lanes.
  __m256i index = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(first_index)),
                                   _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i step = _mm256_set1_epi32(8);
  std::size_t k = 0;
  for (; k + 8 <= length; k += 8) {
    const __m256 phase = _mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(index), w), rate);
    const __m256 sum =
        _mm256_add_ps(_mm256_mul_ps(avx2::sine8(phase), a), _mm256_loadu_ps(block + k));
    _mm256_storeu_ps(block + k, sum);
    index = _mm256_add_epi32(index, step);
  }
  add_partial(block + k, first_index + k, length - k, angular_hz, amplitude, SineKernel::scalar);
}

#else

void add_partial_avx2(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                      float amplitude) {
  add_partial(block, first_index, length, angular_hz, amplitude, SineKernel::scalar);
}

#endif

}  // namespace melody
