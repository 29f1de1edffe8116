// One partial added to a block of samples, sixteen at a time with AVX-512.
#ifndef TONEKIT_SYNTHESIS_PARTIAL_AVX512_H
#define TONEKIT_SYNTHESIS_PARTIAL_AVX512_H

#include <cstddef>

namespace melody::detail {

// add_partial_scalar() and add_partial_and_peak_scalar() bit for bit, the
// peak taken as the samples are stored. Only call where cpu_has_avx512()
// holds; where the vector path is not compiled in, the scalar kernels
// themselves.
void add_partial_avx512(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                        float amplitude, float rate_hz);
float add_partial_and_peak_avx512(float* block, std::size_t first_index, std::size_t length,
                                  float angular_hz, float amplitude, float rate_hz);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_PARTIAL_AVX512_H
