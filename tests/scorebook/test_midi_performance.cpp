// MIDI read as it was played: which keys lie above half the rate.
#include <gtest/gtest.h>

#include <cstdint>

#include "melody.h"
#include "midi/midi_keys.h"
#include "synthesis/pitch.h"

namespace melody::detail {

namespace {

// The reader's decision, by key and rate alone, is the renderer's: the
// pitch it would give the key in single precision above half the rate.
TEST(MidiPerformance, KeysAboveHalfTheRateAreThoseTheRendererPutsThere) {
  for (int key = 0; key < 128; ++key) {
    const KeySound sound = played_key_sound(static_cast<std::uint8_t>(key));
    const float pitch = base_frequency(sound.note, sound.height);
    std::int64_t differing = 0;
    for (std::int32_t rate = min_sample_rate; rate <= max_sample_rate; ++rate) {
      const bool above = pitch > static_cast<float>(rate) / 2.0F;
      differing += key_above_nyquist(static_cast<std::uint8_t>(key), rate) != above ? 1 : 0;
    }
    EXPECT_EQ(differing, 0) << key;
  }
}

}  // namespace
}  // namespace melody::detail
