// The phase of one sample of one partial, as every kernel forms it.
#ifndef TONEKIT_SYNTHESIS_PARTIAL_PHASE_H
#define TONEKIT_SYNTHESIS_PARTIAL_PHASE_H

#include <cstddef>

#include "melody.h"

namespace melody::detail {

// Synthesis takes the sample rate as a single-precision constant.
inline constexpr float sample_rate_hz = static_cast<float>(sample_rate);  // 44100.0
inline constexpr float two_pi = 0x1.921fb6p+2F;  // 6.2831855, nearest float to 2*pi

// The phase of sample `index` for a partial of angular frequency w:
// (index * w) / 44100 in single precision.
inline float partial_phase(std::size_t index, float angular_hz) {
  return (static_cast<float>(index) * angular_hz) / sample_rate_hz;
}

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_PARTIAL_PHASE_H
