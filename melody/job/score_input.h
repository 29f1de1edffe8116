// What melody renders: the placed notes of a score or a MIDI file.
#ifndef MELODY_PROGRAM_JOB_SCORE_INPUT_H
#define MELODY_PROGRAM_JOB_SCORE_INPUT_H

#include <cstdint>
#include <string>
#include <variant>

#include "melody.h"
#include "runtime/failure.h"

namespace melody::program {

struct LoadedScore {
  Schedule schedule;
  bool midi = false;
  // Lines of a score by kind; for a MIDI file `notes` counts the placed
  // notes.
  std::int64_t notes = 0;
  std::int64_t rests = 0;
  std::int64_t chords = 0;
  bool cr_only_lines = false;  // a score whose lines end in carriage returns only
  std::int64_t dropped_percussion = 0;
  std::int64_t dropped_out_of_range = 0;
};

// Reads `input` ("-": standard input). A file that starts with "MThd" is a
// Standard MIDI File, whatever its name, read whole (at most one byte past
// max_midi_file_bytes) with read_midi_bytes; anything else is a score, read
// line by line with read_score_stream and placed as schedule_score places
// it at `unit_seconds` a step, so that memory grows with the notes that
// sound, not with the file, and a score longer than a WAV file is refused
// at the line that passes the limit. The score, or why there is none: the
// failed open or read, what the library threw, the line past the limit, or
// memory running out.
std::variant<LoadedScore, Failure> load_score(const std::string& input, double unit_seconds);

// The name that messages give an input.
std::string input_name(const std::string& input);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_SCORE_INPUT_H
