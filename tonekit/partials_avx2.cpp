/*
 * Adds one partial, a sine scaled by an amplitude, into a block of samples, eight at a time. Each
 * pass fills one stack array with phases, takes their sines into a second and adds those, scaled,
 * to the block; the samples left over go to add_partial() on the scalar kernel. On other targets
 * than x86-64 the scalar kernel takes the whole block.
 */
#include <algorithm>

#include "correct_rounding.h"
#include "note_synthesis.h"
#include "sine_avx2.h"

namespace melody {

#if defined(__x86_64__)

namespace {

// Samples per pass: phases, then their sines, then the sum, each a short
// loop over arrays that stay in the first-level cache.
constexpr std::size_t pass_length = 512;

MELODY_AVX2 void phases8(float* phases, std::size_t first_index, std::size_t length,
                         float angular_hz) {
  const __m256 w = _mm256_set1_ps(angular_hz);
  const __m256 rate = _mm256_set1_ps(sample_rate_hz);
  // Sample indices stay below 2^31, so they fit the 32-bit lanes.
  __m256i index = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(first_index)),
                                   _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i step = _mm256_set1_epi32(8);
  for (std::size_t k = 0; k < length; k += 8) {
    // The index is multiplied by w before the division; a precomputed w / rate could round
    // differently.
    _mm256_storeu_ps(phases + k,
                     _mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(index), w), rate));
    index = _mm256_add_epi32(index, step);
  }
}

MELODY_AVX2 void add_scaled8(float* block, const float* sines, std::size_t length,
                             float amplitude) {
  const __m256 a = _mm256_set1_ps(amplitude);
  for (std::size_t k = 0; k < length; k += 8) {
    _mm256_storeu_ps(block + k, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(sines + k), a),
                                              _mm256_loadu_ps(block + k)));
  }
}

}  // namespace

void add_partial_avx2(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                      float amplitude) {
  alignas(32) float phases[pass_length];
  alignas(32) float sines[pass_length];
  std::size_t k = 0;
  while (length - k >= 8) {
    // Rounded down to whole groups of eight, because the loops below store eight lanes per step. A
    // length of 1030 gives passes of 512 and 512 and leaves 6 samples.
    const std::size_t pass = std::min(pass_length, (length - k) / 8 * 8);
    phases8(phases, first_index + k, pass, angular_hz);
    sine_avx2(phases, sines, pass);
    add_scaled8(block + k, sines, pass, amplitude);
    k += pass;
  }
  // first_index + k continues the phase where the last pass stopped.
  add_partial(block + k, first_index + k, length - k, angular_hz, amplitude, SineKernel::scalar);
}

#else

void add_partial_avx2(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                      float amplitude) {
  add_partial(block, first_index, length, angular_hz, amplitude, SineKernel::scalar);
}

#endif

}  // namespace melody
