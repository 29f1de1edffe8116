// What synthesis takes from a sample rate, worked out once before any
// kernel runs: the float that multiplies durations and divides phases, and
// the length of the fade.
#ifndef TONEKIT_SYNTHESIS_SAMPLE_RATE_H
#define TONEKIT_SYNTHESIS_SAMPLE_RATE_H

#include <cstdint>

#include "melody.h"
#include "synthesis/partial_phase.h"  // sample_rate_hz

namespace melody::detail {

inline constexpr std::int32_t fade_length = 220;  // samples, at 44100

struct RateParameters {
  float hz = sample_rate_hz;  // exact: every supported rate is below 2^24
  std::int32_t fade_length = detail::fade_length;
};

// 44100's parameters, which the forms without a rate use.
inline constexpr RateParameters default_rate{};

// The fade at `hz` samples per second: 220 * hz / 44100 to the nearest
// whole sample. A tie would need 220 * hz = 44100 k + 22050, that is
// 22 * hz = 4410 k + 2205, even on the left and odd on the right, so there
// is none and no rule for halves is needed.
inline constexpr std::int32_t fade_length_at(std::int32_t hz) {
  const std::int64_t scaled = std::int64_t{fade_length} * hz;
  return static_cast<std::int32_t>((scaled + sample_rate / 2) / sample_rate);
}

static_assert(fade_length_at(sample_rate) == fade_length);

// Throws std::invalid_argument("<function>: sample rate N is outside 8000
// to 192000") for a rate the library does not render at.
void check_sample_rate(SampleRate rate, const char* function);

// The parameters of a rate check_sample_rate() accepts.
RateParameters rate_parameters(SampleRate rate);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_SAMPLE_RATE_H
