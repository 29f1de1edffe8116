// The notes of a file read as it was played, from their note-on to their
// sustained end: which key each holds, which the sustain pedal holds, and
// how many sound on each channel.
#ifndef SCOREBOOK_MIDI_PLAYED_NOTES_H
#define SCOREBOOK_MIDI_PLAYED_NOTES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "melody.h"

namespace melody::detail {

class PlayedNotes {
 public:
  // Notes go to score.notes and score.origins as they start.
  PlayedNotes(MidiScore& score, std::size_t tracks);

  // Adds a note at note.start, first ending at that sample the notes of
  // its channel and key that only the pedal holds.
  void start(const PlacedNote& note, const NoteOrigin& origin);

  // The key is released in `track`: the earliest note of that track,
  // channel and key that its key still holds is released at `sample`, and
  // ends there unless the pedal is down. Nothing where no note is held.
  void release(std::uint32_t track, std::uint8_t channel, std::uint8_t key, std::int64_t sample,
               bool pedal_down);

  // The channel's pedal goes up: the notes it holds end at `sample`.
  void lift_pedal(std::uint8_t channel, std::int64_t sample);

  // The track ends: its notes still sounding end at `sample`, and those
  // still held by their key are released there.
  void end_track(std::uint32_t track, std::int64_t sample);

  // Whether any note of the channel sounds between its start and its end.
  bool sounds(std::uint8_t channel) const { return sounding_[channel] != 0; }

  // Leaves out the notes of no samples but drums, their origins with them;
  // once every track has ended.
  void finish();

 private:
  struct Life {
    std::uint32_t next_held = 0;  // the next note of its held queue
    bool ended = false;
  };
  struct Queue {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
  };

  void end(std::uint32_t note, std::int64_t sample);

  MidiScore& score_;
  std::vector<Life> lives_;  // per note
  // The notes each key holds, first in first out, by track, channel and key.
  std::unordered_map<std::uint64_t, Queue> held_;
  std::array<std::vector<std::uint32_t>, 16 * 128> pedal_held_by_key_;
  std::array<std::vector<std::uint32_t>, 16> pedal_held_;  // may list notes already ended
  std::vector<std::vector<std::uint32_t>> track_notes_;    // of tracks not yet ended
  std::array<std::int64_t, 16> sounding_{};
};

}  // namespace melody::detail

#endif  // SCOREBOOK_MIDI_PLAYED_NOTES_H
