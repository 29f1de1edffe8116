// The words every host gives its failures: every message made from a
// failure value is made here.
#ifndef MELODY_HOST_WORDS_FAILURE_WORDS_H
#define MELODY_HOST_WORDS_FAILURE_WORDS_H

#include <cstddef>
#include <string>

#include "runtime/failure.h"

namespace melody::host {

// `cannot open "x" (No such file or directory)`, `cannot write standard
// output (Broken pipe)`: what was done to what, then the system's reason
// (none for a reason of 0).
std::string describe(const SystemFailure& failure);

// The library's message; one from the score reader longer than
// max_line_message bytes is cut there and marked, since it quotes the line.
std::string describe(const ThrownFailure& failure);

// "out of memory (rendering)".
std::string describe(const OutOfMemory& failure);

// "Line 194784: the score lasts longer than the 13.5 hours a WAV file holds".
std::string describe(const ScoreTooLong& failure);

// "this is WAV audio, not a score or a MIDI file".
std::string describe(const AudioInput& failure);

// "chunk length past the end at byte 14".
std::string describe(const MidiRefused& failure);

std::string describe(const Failure& failure);

// The message of a failed input named `name`: the name first, unless the
// failure is a call to the system, whose message names its file itself, or
// the host has no name for the input (an empty `name`).
std::string describe_input_failure(const std::string& name, const Failure& failure);

// describe_input_failure's message as a host shows it, with every byte
// outside printable ASCII escaped, as the program prints it.
std::string input_failure_message(const std::string& name, const Failure& failure);

// `"song.txt" and "./song.txt" are the same file`, as cp says it.
std::string describe(const SameFileFailure& failure);

// `inputs "a/song.txt" and "b/song.mid" would both be written to
// "out/song.wav"`.
std::string describe(const OutputNameClash& clash);

// A pool that started `started` of the `wanted` threads (the calling
// thread included), for the system's `reason`, and renders on those.
std::string thread_start_notice(std::size_t started, unsigned wanted, const std::string& reason);

}  // namespace melody::host

#endif  // MELODY_HOST_WORDS_FAILURE_WORDS_H
