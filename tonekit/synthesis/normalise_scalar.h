// The peak and the normalisation of a note, one sample at a time.
#ifndef TONEKIT_SYNTHESIS_NORMALISE_SCALAR_H
#define TONEKIT_SYNTHESIS_NORMALISE_SCALAR_H

#include <cstddef>

namespace melody::detail {

// Largest sample magnitude, from 0.0; NaN samples never count.
float find_peak_scalar(const float* samples, std::size_t count);

// samples[i] = samples[i] / peak.
void divide_by_peak_scalar(float* samples, std::size_t count, float peak);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_NORMALISE_SCALAR_H
