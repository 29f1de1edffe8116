// One partial added to a block of samples, eight at a time with AVX2.
#ifndef TONEKIT_SYNTHESIS_PARTIAL_AVX2_H
#define TONEKIT_SYNTHESIS_PARTIAL_AVX2_H

#include <cstddef>

namespace melody::detail {

// add_partial_scalar() bit for bit. Only call where cpu_has_avx2() holds;
// where the vector path is not compiled in, add_partial_scalar() itself.
void add_partial_avx2(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                      float amplitude);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_PARTIAL_AVX2_H
