// A note's peak and its normalisation to that peak, on the chosen kernel.
#ifndef TONEKIT_SYNTHESIS_NORMALISE_H
#define TONEKIT_SYNTHESIS_NORMALISE_H

#include <cstddef>

#include "melody.h"
#include "synthesis/kernel.h"

namespace melody::detail {

// Largest sample magnitude; NaN samples never count.
float find_peak(const SampleBuffer& samples, Kernel kernel);
float find_peak(const float* samples, std::size_t count, Kernel kernel);

// Divides each of `count` samples by `peak`, a true division per sample.
void divide_by_peak(float* samples, std::size_t count, float peak, Kernel kernel);

// Divides every sample by a positive peak; a zero peak leaves them as they are.
void normalise(SampleBuffer& samples, float peak, Kernel kernel);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_NORMALISE_H
