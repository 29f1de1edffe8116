// The notes of a MIDI file read as it was played: the events of all tracks
// in time order, each channel's controllers and pitch bend applied as they
// come, the sustain pedal holding released notes, and every key that lies
// below half the sample rate.
#ifndef SCOREBOOK_MIDI_PERFORMANCE_H
#define SCOREBOOK_MIDI_PERFORMANCE_H

#include <cstdint>

#include "melody.h"
#include "midi/midi_fault.h"
#include "midi/midi_layout.h"
#include "midi/midi_programs.h"
#include "midi/midi_timing.h"

namespace melody::detail {

// Appends the notes of every track of `layout` to score.notes, and their
// origins to score.origins, each placed by `clock` at `rate`; raises
// score.length to the latest track end and counts in `score` what is
// dropped and what changes while a note sounds. The notes are not yet in
// order (order_notes puts them so). False, with `fault` set, for an event
// placed beyond max_wav_samples. With `instruments` each note takes the
// timbre of its channel's program at its note-on, the program changes are
// used rather than counted, and channel 10's keys 12 to 119 are kept as
// drums (the others counted out of range), which the pedal never holds.
bool place_played_notes(const MidiLayout& layout, const MidiClock& clock,
                        const ChannelPrograms& programs, std::int32_t rate, bool instruments,
                        MidiScore& score, MidiFault& fault);

}  // namespace melody::detail

#endif  // SCOREBOOK_MIDI_PERFORMANCE_H
