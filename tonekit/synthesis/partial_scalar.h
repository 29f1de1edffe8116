// One partial added to a block of samples, one sample at a time.
#ifndef TONEKIT_SYNTHESIS_PARTIAL_SCALAR_H
#define TONEKIT_SYNTHESIS_PARTIAL_SCALAR_H

#include <cstddef>

namespace melody::detail {

// One partial over samples first_index .. first_index + length - 1, which
// `block` holds: block[k] += sine((index * angular_hz) / 44100) * amplitude.
void add_partial_scalar(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                        float amplitude);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_PARTIAL_SCALAR_H
