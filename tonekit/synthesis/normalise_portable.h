// The peak and the normalisation of a note, four samples at a time in the
// portable vector types; the same results as the scalar kernels bit for
// bit. Where the portable kernel is not compiled in, they are the scalar
// kernels.
#ifndef TONEKIT_SYNTHESIS_NORMALISE_PORTABLE_H
#define TONEKIT_SYNTHESIS_NORMALISE_PORTABLE_H

#include <cstddef>

namespace melody::detail {

float find_peak_portable(const float* samples, std::size_t count);
void divide_by_peak_portable(float* samples, std::size_t count, float peak);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_NORMALISE_PORTABLE_H
