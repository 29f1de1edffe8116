/*
 * Keeps a channel's state up to date from its control changes and pitch bends, and works out the
 * gain, bend and pan that a starting note takes from it. Messages must be applied in file order,
 * because a data entry acts on the parameter selected before it. The returned ControlEffect tells
 * the caller when the pedal went up or the sound changed.
 */
#include "midi/channel_state.h"

#include <cassert>

namespace melody::detail {

namespace {

constexpr std::uint8_t data_entry = 6;
constexpr std::uint8_t volume_controller = 7;
constexpr std::uint8_t pan_controller = 10;
constexpr std::uint8_t expression_controller = 11;
constexpr std::uint8_t data_entry_fine = 38;
constexpr std::uint8_t sustain_controller = 64;
constexpr std::uint8_t parameter_lsb_controller = 100;
constexpr std::uint8_t parameter_msb_controller = 101;
constexpr std::uint8_t pedal_threshold = 64;
constexpr std::int32_t bend_centre = 8192;

// Registered parameter 0, 0 is the pitch bend range. A new ChannelState holds 127, 127, so data
// entry changes nothing until both halves have been set to 0.
bool bend_range_selected(const ChannelState& state) {
  return state.parameter_msb == 0 && state.parameter_lsb == 0;
}

}  // namespace

ControlEffect apply_control_change(ChannelState& state, std::uint8_t controller,
                                   std::uint8_t value) {
  assert(controller < 128 && value < 128);
  switch (controller) {
    case sustain_controller: {
      // Only the step from down to up is reported: values 100, 64, 63, 0 give none, none,
      // pedal_lifted, none.
      const bool was_down = state.pedal_down;
      state.pedal_down = value >= pedal_threshold;
      return was_down && !state.pedal_down ? ControlEffect::pedal_lifted : ControlEffect::none;
    }
    case volume_controller:
      state.volume = value;
      return ControlEffect::sound_changed;
    case expression_controller:
      state.expression = value;
      return ControlEffect::sound_changed;
    case pan_controller:
      state.pan = value;
      return ControlEffect::sound_changed;
    case parameter_msb_controller:
      state.parameter_msb = value;
      return ControlEffect::none;
    case parameter_lsb_controller:
      state.parameter_lsb = value;
      return ControlEffect::none;
    case data_entry:
      if (bend_range_selected(state)) {
        state.bend_semitones = value;
      }
      return ControlEffect::none;
    case data_entry_fine:
      if (bend_range_selected(state)) {
        state.bend_cents = value;
      }
      return ControlEffect::none;
    default:
      return ControlEffect::none;
  }
}

void apply_pitch_bend(ChannelState& state, std::uint8_t low, std::uint8_t high) {
  assert(low < 128 && high < 128);
  // Bytes 0 and 64 give 64 x 128 - 8192 = 0, the centre; the ends are -8192 and 8191.
  state.bend = std::int32_t{high} * 128 + std::int32_t{low} - bend_centre;
}

float played_gain(const ChannelState& state, std::uint8_t velocity) {
  return (velocity_gain(velocity) * (static_cast<float>(state.volume) / 127.0F)) *
         (static_cast<float>(state.expression) / 127.0F);
}

// At most 8192 x (100 x 127 + 127) in magnitude: far inside 32 bits.
std::int32_t played_bend(const ChannelState& state) {
  // The default range of 2 semitones is 200 cents, so a bend of 4096 gives 819200: cents times
  // 8192, left undivided to stay exact.
  const std::int32_t range_cents = 100 * std::int32_t{state.bend_semitones} + state.bend_cents;
  return state.bend * range_cents;
}

std::int8_t played_pan(const ChannelState& state) {
  // Maps 0, 64 and 127 to -64, 0 and 63.
  return static_cast<std::int8_t>(std::int32_t{state.pan} - 64);
}

void forget_played_counts(IgnoredMidiEvents& ignored) {
  // These are the controllers with a case in apply_control_change; the two lists must change
  // together.
  for (const std::uint8_t controller :
       {data_entry, volume_controller, pan_controller, expression_controller, data_entry_fine,
        sustain_controller, parameter_lsb_controller, parameter_msb_controller}) {
    ignored.control_changes[controller] = 0;
  }
  ignored.pitch_bends = 0;
}

}  // namespace melody::detail
