/*
 * The plain one-sample-at-a-time kernel, which the vector kernels match and call for their
 * leftover samples.
 */
#include "synthesis/partial_scalar.h"

#include "math/sine.h"
#include "synthesis/normalise_scalar.h"
#include "synthesis/partial_phase.h"

namespace melody::detail {

void add_partial_scalar(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                        float amplitude, float rate_hz) {
  for (std::size_t k = 0; k < length; ++k) {
    // The phase uses the position in the whole note, not in the block, so consecutive blocks join
    // without a jump.
    block[k] = sine(partial_phase(first_index + k, angular_hz, rate_hz)) * amplitude + block[k];
  }
}

// The block is still in the first-level cache for the second loop.
float add_partial_and_peak_scalar(float* block, std::size_t first_index, std::size_t length,
                                  float angular_hz, float amplitude, float rate_hz) {
  add_partial_scalar(block, first_index, length, angular_hz, amplitude, rate_hz);
  return find_peak_scalar(block, length);
}

}  // namespace melody::detail
