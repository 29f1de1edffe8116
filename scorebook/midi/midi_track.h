// The events of one MIDI track chunk, one at a time: note-ons, note-offs,
// tempo changes, the end of the track, and the program changes, control
// changes and pitch bends that are counted as ignored. Every other event
// is checked and skipped.
#ifndef SCOREBOOK_MIDI_TRACK_H
#define SCOREBOOK_MIDI_TRACK_H

#include <cstddef>
#include <cstdint>

#include "midi/byte_cursor.h"
#include "midi/midi_fault.h"

namespace melody::detail {

enum class TrackEventKind {
  note_on,
  note_off,
  tempo,
  end_of_track,
  program_change,
  control_change,
  pitch_bend
};

struct TrackEvent {
  TrackEventKind kind = TrackEventKind::end_of_track;
  std::uint64_t tick = 0;     // absolute, from the start of the track
  std::size_t offset = 0;     // file offset of the event's delta time
  std::uint8_t channel = 0;   // 0 to 15, for channel messages
  std::uint8_t key = 0;       // 0 to 127: the key, program or controller number
  std::uint8_t velocity = 0;  // 1 to 127 for a note-on
  std::uint32_t tempo = 0;    // microseconds per quarter note, for a tempo change
};

struct TrackReader {
  explicit TrackReader(ByteCursor track) : bytes(track), last_event_offset(track.offset()) {}

  ByteCursor bytes;
  std::uint64_t tick = 0;
  std::uint8_t running_status = 0;  // 0 while there is none
  std::size_t last_event_offset;
  bool finished = false;
};

// Reads up to and including the next event of interest. The last event of
// every track is an end_of_track: its End of Track meta event, or, when the
// chunk ends without one, the end of the chunk at the tick of its last event.
// Nothing after an End of Track event is read.
bool next_track_event(TrackReader& reader, TrackEvent& event, MidiFault& fault);

}  // namespace melody::detail

#endif  // SCOREBOOK_MIDI_TRACK_H
