/*
 * Plain loops, which the vector kernels also use for their leftover samples.
 */
#include "synthesis/normalise_scalar.h"

#include <cmath>  // fabsf

namespace melody::detail {

float find_peak_scalar(const float* samples, std::size_t count) {
  float peak = 0.0F;
  for (std::size_t i = 0; i < count; ++i) {
    const float magnitude = fabsf(samples[i]);
    // A comparison with NaN is false, so a NaN sample leaves the peak alone.
    if (magnitude > peak) {
      peak = magnitude;
    }
  }
  return peak;
}

void divide_by_peak_scalar(float* samples, std::size_t count, float peak) {
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = samples[i] / peak;
  }
}

}  // namespace melody::detail
