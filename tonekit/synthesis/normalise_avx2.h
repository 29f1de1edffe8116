// The peak and the normalisation of a note, eight samples at a time with
// AVX2; the same results as the scalar kernels bit for bit. Only call where
// cpu_has_avx2() holds; where the vector path is not compiled in, they are
// the scalar kernels.
#ifndef TONEKIT_SYNTHESIS_NORMALISE_AVX2_H
#define TONEKIT_SYNTHESIS_NORMALISE_AVX2_H

#include <cstddef>

namespace melody::detail {

float find_peak_avx2(const float* samples, std::size_t count);
void divide_by_peak_avx2(float* samples, std::size_t count, float peak);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_NORMALISE_AVX2_H
