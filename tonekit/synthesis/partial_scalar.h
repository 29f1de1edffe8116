// One partial added to a block of samples, one sample at a time.
#ifndef TONEKIT_SYNTHESIS_PARTIAL_SCALAR_H
#define TONEKIT_SYNTHESIS_PARTIAL_SCALAR_H

#include <cstddef>

namespace melody::detail {

// One partial over samples first_index .. first_index + length - 1, which
// `block` holds: block[k] += sine((index * angular_hz) / rate) * amplitude.
void add_partial_scalar(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                        float amplitude, float rate_hz);

// The same, returning the block's peak after it (find_peak_scalar()'s).
float add_partial_and_peak_scalar(float* block, std::size_t first_index, std::size_t length,
                                  float angular_hz, float amplitude, float rate_hz);

// The last samples of a vector kernel's block: with `with_peak` as
// add_partial_and_peak_scalar(), else as add_partial_scalar(), returning 0.
template <bool with_peak>
float add_partial_to_tail(float* block, std::size_t first_index, std::size_t length,
                          float angular_hz, float amplitude, float rate_hz) {
  if constexpr (with_peak) {
    return add_partial_and_peak_scalar(block, first_index, length, angular_hz, amplitude, rate_hz);
  }
  add_partial_scalar(block, first_index, length, angular_hz, amplitude, rate_hz);
  return 0.0F;
}

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_PARTIAL_SCALAR_H
