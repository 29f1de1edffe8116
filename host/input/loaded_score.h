// What a host renders: the placed notes of a score or a MIDI file, and
// what reading it counted.
#ifndef MELODY_HOST_INPUT_LOADED_SCORE_H
#define MELODY_HOST_INPUT_LOADED_SCORE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "melody.h"

namespace melody::host {

// The rest of a note line that the line was read without ("C 4 2.5" is
// "C 4 2", `rest` ".5"), cut to max_ignored_rest_bytes.
struct IgnoredRest {
  std::int64_t line = 0;
  std::string rest;
};

inline constexpr std::size_t max_ignored_lines_kept = 100;
inline constexpr std::size_t max_ignored_rest_bytes = 40;

struct LoadedScore {
  Schedule schedule;
  bool midi = false;
  // Lines of a score by kind; for a MIDI file `note_count` counts the
  // placed notes (schedule.notes holds the notes themselves).
  std::int64_t note_count = 0;
  std::int64_t rest_count = 0;
  std::int64_t chord_count = 0;
  bool cr_only_lines = false;  // a score whose lines end in carriage returns only
  std::int64_t dropped_percussion = 0;
  std::int64_t dropped_out_of_range = 0;
  std::int64_t dropped_above_nyquist = 0;  // read as it was played: keys above half the rate
  // A MIDI file's: what it holds that melody does not play, and where each
  // placed note came from (parallel to schedule.notes).
  IgnoredMidiEvents ignored_events;
  std::vector<NoteOrigin> origins;
  // Note lines that held more than their three fields, which were read
  // without the rest: the first max_ignored_lines_kept of them, and how
  // many there were.
  std::vector<IgnoredRest> ignored;
  std::int64_t ignored_lines = 0;
};

}  // namespace melody::host

#endif  // MELODY_HOST_INPUT_LOADED_SCORE_H
