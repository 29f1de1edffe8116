// The phase of one sample of one partial, as every kernel forms it.
#ifndef TONEKIT_SYNTHESIS_PARTIAL_PHASE_H
#define TONEKIT_SYNTHESIS_PARTIAL_PHASE_H

#include <cstddef>

#include "math/sine.h"  // in_quick_sine_range
#include "melody.h"

namespace melody::detail {

// Synthesis takes the sample rate as a single-precision value: 44100.0 by
// default, and any supported rate exactly (every one is below 2^24).
inline constexpr float sample_rate_hz = static_cast<float>(sample_rate);  // 44100.0
inline constexpr float two_pi = 0x1.921fb6p+2F;  // 6.2831855, nearest float to 2*pi

// The phase of sample `index` for a partial of angular frequency w:
// (index * w) / rate in single precision.
inline float partial_phase(std::size_t index, float angular_hz, float rate_hz = sample_rate_hz) {
  return (static_cast<float>(index) * angular_hz) / rate_hz;
}

// For a positive frequency the phases grow with the index, so when the
// first and last of a stretch of `count` samples lie in the vector sine's
// range, all do; then the vector kernels' phases equal them too (see
// avx2::divide_by_rate8()).
inline bool phases_in_quick_range(std::size_t first, std::size_t count, float angular_hz,
                                  float rate_hz = sample_rate_hz) {
  return angular_hz > 0.0F && in_quick_sine_range(partial_phase(first, angular_hz, rate_hz)) &&
         in_quick_sine_range(partial_phase(first + count - 1, angular_hz, rate_hz));
}

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_PARTIAL_PHASE_H
