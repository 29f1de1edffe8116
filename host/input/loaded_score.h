// What a host renders: the placed notes of a score or a MIDI file, and
// what reading it counted.
#ifndef MELODY_HOST_INPUT_LOADED_SCORE_H
#define MELODY_HOST_INPUT_LOADED_SCORE_H

#include <cstdint>

#include "melody.h"

namespace melody::host {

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
};

}  // namespace melody::host

#endif  // MELODY_HOST_INPUT_LOADED_SCORE_H
