// The words melody gives its failures and counts: every message made from
// a failure value is made here.
#ifndef MELODY_PROGRAM_CONSOLE_FAILURE_TEXT_H
#define MELODY_PROGRAM_CONSOLE_FAILURE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/failure.h"
#include "runtime/worker_threads.h"

namespace melody::program {

// `cannot open "x" (No such file or directory)`, `cannot write standard
// output (Broken pipe)`: what was done to what, then the system's reason
// (none for a reason of 0).
std::string describe(const host::SystemFailure& failure);

// The library's message; one from the score reader longer than
// max_line_message bytes is cut there and marked, since it quotes the line.
std::string describe(const host::ThrownFailure& failure);
inline constexpr std::size_t max_line_message = 200;

// "out of memory (rendering)".
std::string describe(const host::OutOfMemory& failure);

// "Line 194784: the score lasts longer than the 13.5 hours a WAV file holds".
std::string describe(const host::ScoreTooLong& failure);

// "this is WAV audio, not a score or a MIDI file".
std::string describe(const host::AudioInput& failure);

std::string describe(const host::Failure& failure);

// The message of a failed input named `name`: the name first, unless the
// failure is a call to the system, whose message names its file itself.
std::string describe_input_failure(const std::string& name, const host::Failure& failure);

// `"song.txt" and "./song.txt" are the same file`, as cp says it.
std::string describe(const host::SameFileFailure& failure);

// "32.0 s" or, from an hour on, "13.2 hours": how long `samples` sound.
std::string sound_length(std::int64_t samples);

// "1 note", "3 notes"; "1 file", "2 files".
std::string count_of(std::int64_t count, const std::string& singular, const std::string& plural);
std::string count_of(std::int64_t count, const std::string& singular);

// Says on standard error, once a process, that a pool started fewer
// threads than it wanted; nothing when it started them all.
void report_thread_start(const host::WorkerPool& pool);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_CONSOLE_FAILURE_TEXT_H
