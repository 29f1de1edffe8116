#include "synthesis/pitch.h"

#include <cassert>

#include "math/base2_exponential.h"

namespace melody::detail {

float base_frequency(Note note, std::uint8_t height) {
  // Callers check the note: it indexes the table.
  assert(is_valid_note(note));
  // Semitones from A4; at most 2 + 12 * 255 - 48 = 3014, so no overflow.
  const std::int32_t semitones = semitone_offsets[static_cast<std::size_t>(note)] +
                                 12 * static_cast<std::int32_t>(height) - 48;
  assert(semitones >= -57 && semitones <= 3014);
  const float octaves = static_cast<float>(semitones) / 12.0F;
  return base2_exponential(octaves) * 440.0F;
}

float bent_frequency(Note note, std::uint8_t height, std::int32_t bend) {
  const float octaves = static_cast<float>(bend) / bend_per_octave;
  return base_frequency(note, height) * base2_exponential(octaves);
}

}  // namespace melody::detail
