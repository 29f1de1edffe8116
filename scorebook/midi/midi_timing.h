// MIDI ticks to sample indices, exactly, in integers.
#ifndef SCOREBOOK_MIDI_TIMING_H
#define SCOREBOOK_MIDI_TIMING_H

#include <cstdint>
#include <vector>

#include "melody.h"  // sample_rate
#include "midi/midi_layout.h"

namespace melody::detail {

struct TempoChange {
  std::uint64_t tick = 0;
  std::uint32_t tempo = 0;     // microseconds per quarter note
  std::uint32_t sequence = 0;  // position among all tempo changes, track by track
};

// Where the tempo changes: from `tick` on, time runs at `tempo` units a
// tick, and `time` units have passed at `tick`.
struct TempoPoint {
  std::uint64_t tick = 0;
  std::uint64_t time = 0;  // saturates at the largest value; see time_to_sample
  std::uint32_t tempo = 0;
};

// A tick's time in units is sum(ticks x tempo) over the tempo map for a
// division in ticks per quarter note (a unit is 1 / ticks_per_quarter of a
// microsecond) and the tick itself for an SMPTE division. Its sample is
// floor(time x multiplier / divisor).
struct MidiClock {
  std::vector<TempoPoint> points;  // by tick; the first at tick 0
  std::uint64_t multiplier = 0;
  std::uint64_t divisor = 0;
};

inline constexpr std::uint32_t default_tempo = 500000;  // 120 quarter notes a minute

// The clock of a file with `division` whose tracks hold `changes` (in any
// order of tick; at one tick the change of highest sequence holds), placing
// ticks at `rate` samples a second (8000 to 192000). SMPTE time ignores
// tempo changes.
MidiClock make_midi_clock(const MidiDivision& division, std::vector<TempoChange> changes,
                          std::uint64_t rate = sample_rate);

// The sample where `tick` falls; false when it lies beyond max_wav_samples.
bool tick_to_sample(const MidiClock& clock, std::uint64_t tick, std::int64_t& sample);

}  // namespace melody::detail

#endif  // SCOREBOOK_MIDI_TIMING_H
