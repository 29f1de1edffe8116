// One partial added to a block of samples, four at a time in the portable
// vector types.
#ifndef TONEKIT_SYNTHESIS_PARTIAL_PORTABLE_H
#define TONEKIT_SYNTHESIS_PARTIAL_PORTABLE_H

#include <cstddef>

namespace melody::detail {

// add_partial_scalar() and add_partial_and_peak_scalar() bit for bit, the
// peak taken as the samples are stored. Runs on every processor of the
// target; where the portable kernel is not compiled in, the scalar kernels
// themselves.
void add_partial_portable(float* block, std::size_t first_index, std::size_t length,
                          float angular_hz, float amplitude, float rate_hz);
float add_partial_and_peak_portable(float* block, std::size_t first_index, std::size_t length,
                                    float angular_hz, float amplitude, float rate_hz);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_PARTIAL_PORTABLE_H
