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
  std::int64_t dropped_percussion = 0;
  std::int64_t dropped_out_of_range = 0;
};

// Reads `input` ("-": standard input) whole. A file that starts with
// "MThd" is a Standard MIDI File, whatever its name, and is read with
// read_midi_bytes; anything else is a score, read with read_score_text and
// placed with schedule_score at `unit_seconds` a step. The score, or why
// there is none: the failed open or read, or what the library threw.
std::variant<LoadedScore, Failure> load_score(const std::string& input, double unit_seconds);

// The name that messages give an input.
std::string input_name(const std::string& input);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_SCORE_INPUT_H
