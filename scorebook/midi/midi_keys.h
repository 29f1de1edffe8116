// How a MIDI key sounds when a file is read as it was played: every key
// 0 to 127, and which keys lie above half the sample rate.
#ifndef SCOREBOOK_MIDI_KEYS_H
#define SCOREBOOK_MIDI_KEYS_H

#include <cstdint>

#include "melody.h"

namespace melody::detail {

struct KeySound {
  Note note = Note::C;
  std::uint8_t height = 0;
  std::int32_t bend = 0;  // added to the channel's
};

// Keys 12 to 127 at their own note and height (120 to 127 at height 9);
// keys 0 to 11, below height 0, at height 0 bent an octave down.
KeySound played_key_sound(std::uint8_t key);

// Whether the key's pitch, as the renderer computes it in single
// precision, lies above half of `rate` (8000 to 192000): so would every
// partial, and the key is left out.
bool key_above_nyquist(std::uint8_t key, std::int32_t rate);

}  // namespace melody::detail

#endif  // SCOREBOOK_MIDI_KEYS_H
