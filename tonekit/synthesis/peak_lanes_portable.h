// The portable kernel's running peak: a largest magnitude per lane, where
// max(a, b) is a > b ? a : b, so a NaN magnitude leaves a lane as it was and
// the largest magnitude wins in any order: the result is
// find_peak_scalar()'s.
#ifndef TONEKIT_SYNTHESIS_PEAK_LANES_PORTABLE_H
#define TONEKIT_SYNTHESIS_PEAK_LANES_PORTABLE_H

#include "math/portable_kernel.h"

#if TONEKIT_PORTABLE_KERNEL

#include "math/portable_vectors.h"

namespace melody::detail::portable {

inline Floats running_peak(Floats peaks, Floats samples) {
  const Floats magnitude = floats_of(bits_of(samples) & 0x7FFFFFFFU);
  const auto larger = __builtin_bit_cast(FloatBits, magnitude > peaks);
  return floats_of((bits_of(magnitude) & larger) | (bits_of(peaks) & ~larger));
}

// The largest of `peak` and the lanes.
inline float largest_lane(Floats peaks, float peak) {
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    peak = peaks[lane] > peak ? peaks[lane] : peak;
  }
  return peak;
}

}  // namespace melody::detail::portable

#endif  // TONEKIT_PORTABLE_KERNEL

#endif  // TONEKIT_SYNTHESIS_PEAK_LANES_PORTABLE_H
