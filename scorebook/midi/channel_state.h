// What a MIDI channel's controllers and pitch bend hold at a moment, for a
// file read as it was played, and what a note takes from them at its start.
#ifndef SCOREBOOK_MIDI_CHANNEL_STATE_H
#define SCOREBOOK_MIDI_CHANNEL_STATE_H

#include <cstdint>

#include "melody.h"

namespace melody::detail {

// As General MIDI has a channel before any message.
struct ChannelState {
  bool pedal_down = false;        // controller 64 at 64 or more
  std::uint8_t volume = 100;      // controller 7
  std::uint8_t expression = 127;  // controller 11
  std::uint8_t pan = 64;          // controller 10
  std::int32_t bend = 0;          // the 14-bit pitch bend less 8192
  std::uint8_t bend_semitones = 2;
  std::uint8_t bend_cents = 0;
  // The registered parameter selected by controllers 101 and 100; 127 and
  // 127 select none.
  std::uint8_t parameter_msb = 127;
  std::uint8_t parameter_lsb = 127;
};

// What a control change did to the channel.
enum class ControlEffect {
  none,           // sets nothing read here, or nothing at all
  pedal_lifted,   // the sustain pedal went up
  sound_changed,  // volume, expression or pan
};

ControlEffect apply_control_change(ChannelState& state, std::uint8_t controller,
                                   std::uint8_t value);

// A pitch bend message's two data bytes, least significant first.
void apply_pitch_bend(ChannelState& state, std::uint8_t low, std::uint8_t high);

// What a note starting now takes from the channel.
float played_gain(const ChannelState& state, std::uint8_t velocity);
std::int32_t played_bend(const ChannelState& state);
std::int8_t played_pan(const ChannelState& state);

// Sets to zero the counts of what reading as played uses (controllers 6,
// 7, 10, 11, 38, 64, 100 and 101, and pitch bends), which that reading
// counts again where they are not used.
void forget_played_counts(IgnoredMidiEvents& ignored);

}  // namespace melody::detail

#endif  // SCOREBOOK_MIDI_CHANNEL_STATE_H
