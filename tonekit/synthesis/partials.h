// The partial loop of a note: every partial added to every sample on the
// chosen kernel.
#ifndef TONEKIT_SYNTHESIS_PARTIALS_H
#define TONEKIT_SYNTHESIS_PARTIALS_H

#include <cstddef>
#include <cstdint>

#include "melody.h"
#include "synthesis/kernel.h"
#include "synthesis/partial_phase.h"  // sample_rate_hz

namespace melody::detail {

// Adds partials 1..harmonics to every sample, each sample's sum built in
// increasing partial order. Returns the peak of the result, taken during
// the last partial's pass: find_peak()'s value (0 without partials).
// The phases divide by `rate_hz`, the sample rate as a float.
float add_partials(SampleBuffer& samples, float base_hz, std::int32_t harmonics, Kernel kernel,
                   float rate_hz = sample_rate_hz);

// The same for the `count` samples of a note from sample `first_index` on,
// which `samples` holds: a long note in pieces.
float add_partials(float* samples, std::size_t first_index, std::size_t count, float base_hz,
                   std::int32_t harmonics, Kernel kernel, float rate_hz = sample_rate_hz);

// One partial over samples first_index .. first_index + length - 1, which
// `block` holds, on the given kernel.
void add_partial(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                 float amplitude, Kernel kernel, float rate_hz = sample_rate_hz);

// The same, returning the block's peak after it.
float add_partial_and_peak(float* block, std::size_t first_index, std::size_t length,
                           float angular_hz, float amplitude, Kernel kernel,
                           float rate_hz = sample_rate_hz);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_PARTIALS_H
