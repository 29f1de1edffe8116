// Reading an input into placed notes, from any source of bytes: what
// every host does with a score or a MIDI file.
#ifndef MELODY_HOST_INPUT_READ_INPUT_H
#define MELODY_HOST_INPUT_READ_INPUT_H

#include <string>
#include <variant>

#include "input/byte_reader.h"
#include "input/loaded_score.h"
#include "runtime/failure.h"

namespace melody::host {

// Where an input comes from, for its messages: a file, standard input, or
// bytes that a host names ("<bytes>").
struct InputOrigin {
  std::string path;  // unused for standard input
  bool standard_input = false;
};

// The origin of the program's `input`: a path, or "-" for standard input.
InputOrigin origin_of(const std::string& input);

// The name that messages give an input: "standard input", or its path.
std::string input_name(const InputOrigin& origin);
std::string input_name(const std::string& input);

// What an input is read as.
enum class InputKind {
  sniffed,  // a score or a MIDI file, by its first bytes
  midi,     // a MIDI file, whatever it starts with
  score,    // a score, whatever it starts with (text that a host holds)
};

// Reads the input from `reader`. One that starts as an audio file does is
// refused for what it is. One that starts with "MThd" is a Standard MIDI File, whatever its
// name, read whole (at most one byte past max_midi_file_bytes) with
// read_midi_bytes; anything else is a score, read line by line with
// read_score_stream and placed as schedule_score places it at
// `unit_seconds` a step, so that memory grows with the notes that sound,
// not with the file, and a score longer than a WAV file is refused at the
// line that passes the limit. The score, or why there is none: the failed
// read, what the library threw, the line past the limit, or memory running
// out.
// A MIDI file (of InputKind::midi, any input) is read whole, up to one
// byte past the largest the reader takes.
// Both are placed at `rate` samples a second.
std::variant<LoadedScore, Failure> read_input(ByteReader& reader, const InputOrigin& origin,
                                              double unit_seconds,
                                              InputKind kind = InputKind::sniffed,
                                              SampleRate rate = SampleRate{});

// The same read placed at settings.rate, a MIDI file read as it was played
// where settings.performance is 1 (a score reads the same either way).
std::variant<LoadedScore, Failure> read_input(ByteReader& reader, const InputOrigin& origin,
                                              double unit_seconds, InputKind kind,
                                              const RenderSettings& settings);

}  // namespace melody::host

#endif  // MELODY_HOST_INPUT_READ_INPUT_H
