#include "midi/midi_keys.h"

#include <array>
#include <cassert>
#include <cstddef>

namespace melody::detail {

namespace {

constexpr std::uint8_t lowest_height_key = 12;  // C at height 0
constexpr std::uint8_t first_high_key = 108;    // C at height 7, above 4000 Hz

// The lowest rate that keeps each key from 108 up: the least whole number
// not below twice the key's frequency in single precision (440 times the
// correctly rounded 2^(semitones / 12), the quotient and product each
// rounded to float). A rate below it puts the pitch above half the rate;
// the keys below 108 lie under 4000 Hz, kept at every rate. Tests compare
// every key and rate with the renderer's own pitch.
constexpr std::array<std::int32_t, 20> lowest_keeping_rate = {
    8373,  8870,  9398,  9957,  10549, 11176, 11840, 12544, 13290, 14080,   // keys 108 to 117
    14918, 15805, 16745, 17740, 18795, 19913, 21097, 22351, 23680, 25088};  // keys 118 to 127

}  // namespace

KeySound played_key_sound(std::uint8_t key) {
  assert(key < 128);
  KeySound sound;
  sound.note = static_cast<Note>(key % 12);
  if (key < lowest_height_key) {
    sound.bend = -bend_of_cents(1200);
  } else {
    sound.height = static_cast<std::uint8_t>(key / 12 - 1);
  }
  return sound;
}

bool key_above_nyquist(std::uint8_t key, std::int32_t rate) {
  assert(key < 128);
  if (key < first_high_key) {
    return false;
  }
  return rate < lowest_keeping_rate[static_cast<std::size_t>(key - first_high_key)];
}

}  // namespace melody::detail
