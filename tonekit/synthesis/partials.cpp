#include "synthesis/partials.h"

#include <algorithm>

#include "synthesis/partial_avx2.h"
#include "synthesis/partial_phase.h"
#include "synthesis/partial_scalar.h"

namespace melody::detail {

namespace {

// Samples per block of the partial loop: all partials of one block are
// added while the block is still in cache.
constexpr std::size_t block_length = 4096;

}  // namespace

void add_partial(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                 float amplitude, Kernel kernel) {
  if (kernel == Kernel::avx2) {
    add_partial_avx2(block, first_index, length, angular_hz, amplitude);
  } else {
    add_partial_scalar(block, first_index, length, angular_hz, amplitude);
  }
}

void add_partials(float* samples, std::size_t first_index, std::size_t count, float base_hz,
                  std::int32_t harmonics, Kernel kernel) {
  for (std::size_t start = 0; start < count; start += block_length) {
    const std::size_t length = std::min(block_length, count - start);
    // 64-bit counter: harmonics may be INT32_MAX.
    for (std::int64_t h = 1; h <= harmonics; ++h) {
      const float partial = static_cast<float>(h);
      const float angular_hz = (base_hz * partial) * two_pi;
      const float amplitude = 1.0F / partial;
      add_partial(samples + start, first_index + start, length, angular_hz, amplitude, kernel);
    }
  }
}

void add_partials(SampleBuffer& samples, float base_hz, std::int32_t harmonics, Kernel kernel) {
  add_partials(samples.data(), 0, samples.size(), base_hz, harmonics, kernel);
}

}  // namespace melody::detail
