// The program changes of a MIDI file by channel, in time order, for the
// program each note starts under; and the events melody reads past,
// counted.
#ifndef SCOREBOOK_MIDI_PROGRAMS_H
#define SCOREBOOK_MIDI_PROGRAMS_H

#include <array>
#include <cstdint>
#include <vector>

#include "melody.h"
#include "midi/midi_track.h"

namespace melody::detail {

struct ProgramChange {
  std::uint64_t tick = 0;
  std::uint8_t program = 0;
};

// Any track may change any channel's program, so the changes of all tracks
// are gathered before the notes are placed.
struct ChannelPrograms {
  std::array<std::vector<ProgramChange>, 16> changes;  // by channel
};

// Counts a program change, control change or pitch bend in `ignored`, and
// keeps a program change in `programs`; any other event is left alone.
void note_channel_event(const TrackEvent& event, ChannelPrograms& programs,
                        IgnoredMidiEvents& ignored);

// Puts each channel's changes in time order, those of one tick in the
// order they were read (by track, then within it), and counts in `ignored`
// those after each channel's first.
void order_program_changes(ChannelPrograms& programs, IgnoredMidiEvents& ignored);

// The program of `channel` at `tick`: the last change at or before it, 0
// before any.
std::uint8_t program_at(const ChannelPrograms& programs, std::uint8_t channel, std::uint64_t tick);

}  // namespace melody::detail

#endif  // SCOREBOOK_MIDI_PROGRAMS_H
