// Peak and normalisation on four samples at a time: a running maximum of
// magnitudes per lane, in which a NaN never wins, and a true division per
// sample; the scalar kernels take the last count % 4. Result: exactly the
// scalar kernels'.
#include "synthesis/normalise_portable.h"

#include "math/portable_kernel.h"
#include "synthesis/normalise_scalar.h"
#include "synthesis/peak_lanes_portable.h"

namespace melody::detail {

#if TONEKIT_PORTABLE_KERNEL

float find_peak_portable(const float* samples, std::size_t count) {
  portable::Floats peaks = portable::splat(0.0F);
  std::size_t i = 0;
  for (; i + portable::lanes <= count; i += portable::lanes) {
    peaks = portable::running_peak(peaks, portable::load(samples + i));
  }
  return portable::largest_lane(peaks, find_peak_scalar(samples + i, count - i));
}

void divide_by_peak_portable(float* samples, std::size_t count, float peak) {
  const portable::Floats divisor = portable::splat(peak);
  std::size_t i = 0;
  for (; i + portable::lanes <= count; i += portable::lanes) {
    portable::store(samples + i, portable::load(samples + i) / divisor);
  }
  divide_by_peak_scalar(samples + i, count - i, peak);
}

#else

float find_peak_portable(const float* samples, std::size_t count) {
  return find_peak_scalar(samples, count);
}

void divide_by_peak_portable(float* samples, std::size_t count, float peak) {
  divide_by_peak_scalar(samples, count, peak);
}

#endif

}  // namespace melody::detail
