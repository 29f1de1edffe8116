// The notes of MIDI tracks, paired and placed in samples.
#ifndef SCOREBOOK_MIDI_NOTES_H
#define SCOREBOOK_MIDI_NOTES_H

#include <cstdint>
#include <vector>

#include "melody.h"
#include "midi/midi_fault.h"
#include "midi/midi_programs.h"
#include "midi/midi_timing.h"
#include "midi/midi_track.h"

namespace melody::detail {

// The notes still sounding in a track: a first-in, first-out queue of note
// indices for every channel and key, linked through `next`.
struct SoundingNotes {
  std::vector<std::uint32_t> first;  // per channel and key
  std::vector<std::uint32_t> last;   // per channel and key; read only behind `first`
  std::vector<std::uint32_t> next;   // per note of the track
  std::vector<std::uint16_t> slot;   // per note of the track: its channel and key
};

// The track being placed: its number and the programs of every channel.
struct TrackSource {
  std::uint32_t track = 0;
  const ChannelPrograms* programs = nullptr;
};

// Appends the notes of one track to score.notes in the order of their
// note-ons, each placed by `clock`, and their origins to score.origins: a
// note-off ends the earliest sounding note of its channel and key, the
// track's end ends the rest, and notes of no samples are left out.
// Percussion (channel index 9) and keys outside 12 to 119 are counted, not
// placed. Raises score.length to the track's end.
bool place_track_notes(TrackReader reader, const MidiClock& clock, const TrackSource& source,
                       SoundingNotes& sounding, MidiScore& score, MidiFault& fault);

// Sorts the notes by start, then track, keeping the order of equal starts
// of a track, and their origins with them.
void order_notes(std::vector<PlacedNote>& notes, std::vector<NoteOrigin>& origins);

}  // namespace melody::detail

#endif  // SCOREBOOK_MIDI_NOTES_H
