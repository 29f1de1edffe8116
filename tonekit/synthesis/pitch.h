// Twelve-tone equal temperament, A at height 4 tuned to 440 Hz.
#ifndef TONEKIT_SYNTHESIS_PITCH_H
#define TONEKIT_SYNTHESIS_PITCH_H

#include <array>
#include <cstdint>

#include "melody.h"

namespace melody::detail {

// Distance in semitones from A of the same height, indexed by Note value.
inline constexpr std::array<std::int32_t, 12> semitone_offsets = {-9, -8, -7, -6, -5, -4,
                                                                  -3, -2, -1, 0,  1,  2};

inline bool is_valid_note(Note note) {
  const auto value = static_cast<std::int32_t>(note);
  return value >= 0 && value < static_cast<std::int32_t>(semitone_offsets.size());
}

// Fundamental frequency in Hz of a valid note at the given height. The
// exponent is rounded to single precision before the exponential, so only
// the A notes come out as exact multiples of 440 Hz.
float base_frequency(Note note, std::uint8_t height);

// The bend of an octave: 1200 cents, each 8192 steps of a bend.
inline constexpr float bend_per_octave = 9830400.0F;

// The fundamental of a note bent by `bend`: base_frequency times
// 2^(float(bend) / 9830400), each step rounded to float, the exponential
// correctly rounded. A bend of 0 multiplies by exactly 1, so an unbent
// note keeps its pitch to the bit.
float bent_frequency(Note note, std::uint8_t height, std::int32_t bend);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_PITCH_H
