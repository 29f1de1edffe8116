/*
 * Builds a note as a sum of harmonics, walking the samples in blocks and, within each block, the
 * partials from the first up. Each partial goes to the kernel the caller chose, and the last one
 * also reports the block's peak, from which the note's peak is gathered.
 */
#include "synthesis/partials.h"

#include <algorithm>

#include "synthesis/partial_avx2.h"
#include "synthesis/partial_avx512.h"
#include "synthesis/partial_phase.h"
#include "synthesis/partial_portable.h"
#include "synthesis/partial_scalar.h"

namespace melody::detail {

namespace {

// Samples per block of the partial loop: all partials of one block are
// added while the block is still in cache.
constexpr std::size_t block_length = 4096;

}  // namespace

// The kernel is taken as given, with no processor check here, so the caller must pass one that can
// run.
void add_partial(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                 float amplitude, Kernel kernel, float rate_hz) {
  switch (kernel) {
    case Kernel::avx512:
      add_partial_avx512(block, first_index, length, angular_hz, amplitude, rate_hz);
      break;
    case Kernel::avx2:
      add_partial_avx2(block, first_index, length, angular_hz, amplitude, rate_hz);
      break;
    case Kernel::portable:
      add_partial_portable(block, first_index, length, angular_hz, amplitude, rate_hz);
      break;
    // Covers the scalar kernel and any value without a case of its own.
    default:
      add_partial_scalar(block, first_index, length, angular_hz, amplitude, rate_hz);
  }
}

float add_partial_and_peak(float* block, std::size_t first_index, std::size_t length,
                           float angular_hz, float amplitude, Kernel kernel, float rate_hz) {
  switch (kernel) {
    case Kernel::avx512:
      return add_partial_and_peak_avx512(block, first_index, length, angular_hz, amplitude,
                                         rate_hz);
    case Kernel::avx2:
      return add_partial_and_peak_avx2(block, first_index, length, angular_hz, amplitude, rate_hz);
    case Kernel::portable:
      return add_partial_and_peak_portable(block, first_index, length, angular_hz, amplitude,
                                           rate_hz);
    default:
      return add_partial_and_peak_scalar(block, first_index, length, angular_hz, amplitude,
                                         rate_hz);
  }
}

float add_partials(float* samples, std::size_t first_index, std::size_t count, float base_hz,
                   std::int32_t harmonics, Kernel kernel, float rate_hz) {
  float peak = 0.0F;
  for (std::size_t start = 0; start < count; start += block_length) {
    // The last block may be short: 10000 samples split into 4096, 4096 and 1808.
    const std::size_t length = std::min(block_length, count - start);
    float* block = samples + start;
    // 64-bit counter: harmonics may be INT32_MAX.
    for (std::int64_t h = 1; h <= harmonics; ++h) {
      const float partial = static_cast<float>(h);
      // For base_hz 440 and h = 2 this is 880 * two_pi, about 5529.2, with amplitude 0.5.
      // Regrouping the product could change its rounding and so the samples.
      const float angular_hz = (base_hz * partial) * two_pi;
      const float amplitude = 1.0F / partial;
      // Only after the last partial are the block's samples final, so earlier passes skip the
      // peak. With harmonics at 1 the first pass is already the last; at 0 or below none runs and
      // the peak stays 0.
      if (h < harmonics) {
        add_partial(block, first_index + start, length, angular_hz, amplitude, kernel, rate_hz);
      } else {
        const float block_peak = add_partial_and_peak(block, first_index + start, length,
                                                      angular_hz, amplitude, kernel, rate_hz);
        // A NaN block peak fails the comparison and leaves the running peak as it was.
        peak = block_peak > peak ? block_peak : peak;
      }
    }
  }
  return peak;
}

float add_partials(SampleBuffer& samples, float base_hz, std::int32_t harmonics, Kernel kernel,
                   float rate_hz) {
  return add_partials(samples.data(), 0, samples.size(), base_hz, harmonics, kernel, rate_hz);
}

}  // namespace melody::detail
