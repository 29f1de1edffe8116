// The peak and the normalisation of a note, sixteen samples at a time with
// AVX-512; the same results as the scalar kernels bit for bit. Only call
// where cpu_has_avx512() holds; where the vector path is not compiled in,
// they are the scalar kernels.
#ifndef TONEKIT_SYNTHESIS_NORMALISE_AVX512_H
#define TONEKIT_SYNTHESIS_NORMALISE_AVX512_H

#include <cstddef>

namespace melody::detail {

float find_peak_avx512(const float* samples, std::size_t count);
void divide_by_peak_avx512(float* samples, std::size_t count, float peak);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_NORMALISE_AVX512_H
