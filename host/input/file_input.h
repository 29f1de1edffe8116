// An input read from a file or from standard input.
#ifndef MELODY_HOST_INPUT_FILE_INPUT_H
#define MELODY_HOST_INPUT_FILE_INPUT_H

#include <string>
#include <variant>

#include "input/loaded_score.h"
#include "input/read_input.h"
#include "runtime/failure.h"

namespace melody::host {

// Opens `input` ("-": standard input, left open) and reads it as
// read_input does; a failed open is the failure.
std::variant<LoadedScore, Failure> load_score(const std::string& input, double unit_seconds,
                                              SampleRate rate = SampleRate{});

// Opens the file at `path`, whatever it is called, and reads it as
// read_input does.
std::variant<LoadedScore, Failure> load_file(const std::string& path, double unit_seconds,
                                             InputKind kind, SampleRate rate = SampleRate{});

// load_score and load_file read with `settings` (its rate, and whether a
// MIDI file is read as it was played).
std::variant<LoadedScore, Failure> load_score(const std::string& input, double unit_seconds,
                                              const RenderSettings& settings);
std::variant<LoadedScore, Failure> load_file(const std::string& path, double unit_seconds,
                                             InputKind kind, const RenderSettings& settings);

}  // namespace melody::host

#endif  // MELODY_HOST_INPUT_FILE_INPUT_H
