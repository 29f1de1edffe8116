// The additive timbres of the instruments: one per General MIDI family of
// eight programs, each a set of partial levels over the whole-multiple
// partials and an amplitude envelope.
#ifndef TONEKIT_SYNTHESIS_TIMBRE_TABLE_H
#define TONEKIT_SYNTHESIS_TIMBRE_TABLE_H

#include <array>
#include <cstdint>

#include "synthesis/envelope.h"

namespace melody::detail {

// The sixteen families in program order: programs 8 f .. 8 f + 7 (0-based)
// are family f.
enum class InstrumentFamily : std::uint8_t {
  piano,
  chromatic_percussion,
  organ,
  guitar,
  bass,
  strings,
  ensemble,
  brass,
  reed,
  pipe,
  synth_lead,
  synth_pad,
  synth_effects,
  ethnic,
  percussive,
  sound_effects,
};

inline constexpr std::int32_t family_count = 16;
inline constexpr std::int32_t timbre_partials = 16;

// The family of a 0-based program; programs outside 0..127 wrap as their
// low seven bits, as a MIDI data byte would.
inline constexpr InstrumentFamily family_of_program(std::int32_t program) {
  return static_cast<InstrumentFamily>((program & 0x7F) >> 3);
}

struct Timbre {
  // Partial h's amplitude is levels[h - 1] / 256 (exact); 0 leaves it out.
  std::array<std::uint16_t, timbre_partials> levels{};
  EnvelopeTimes envelope;
};

// The timbre of a family.
const Timbre& timbre_of(InstrumentFamily family);

// The family's name in lower case with underscores ("synth_lead").
const char* family_name(InstrumentFamily family);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_TIMBRE_TABLE_H
