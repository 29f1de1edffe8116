/*
 * Turns failure values, durations and counts into the wording that people read. A `host::Failure`
 * is unpacked by `std::visit`, which picks the `describe` overload for the kind it holds; a system
 * failure then gets its text from the action and path, followed by the errno text. The helpers
 * build strings from their arguments and print nothing. `report_thread_start` is the exception: it
 * prints, and keeps a flag between calls.
 */
#include "console/failure_text.h"

#include <atomic>
#include <cstdio>  // std::snprintf
#include <system_error>

#include "console/messages.h"
#include "melody.h"  // max_wav_samples, sample_rate

namespace melody::program {

namespace {

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

std::string what_failed(const host::SystemFailure& failure) {
  using Action = host::SystemFailure::Action;
  // There is no default, so a compiler that warns of unhandled enumerators can point out a new
  // action; a value that matches no case falls through to the "cannot use" text below.
  switch (failure.action) {
    case Action::open:
      return "cannot open " + quoted(failure.path);
    case Action::read:
      return "cannot read " + (failure.standard_stream ? "standard input" : quoted(failure.path));
    case Action::write:
      return "cannot write " + (failure.standard_stream ? "standard output" : quoted(failure.path));
    case Action::write_into:
      return "cannot write to " + quoted(failure.path);
    case Action::replace:
      return "cannot replace " + quoted(failure.path);
    case Action::replace_others_in_sticky:
      return "cannot replace " + quoted(failure.path) +
             ", another user's file in a sticky directory";
  }
  return "cannot use " + quoted(failure.path);
}

// The limit covers the kept bytes, not the result: a 250-byte message ending in a quote becomes
// 200 bytes, `..."` and " (cut from 250 bytes)", 225 in all.
std::string shortened(const std::string& message) {
  if (message.size() <= max_line_message) {
    return message;
  }
  std::string cut = message.substr(0, max_line_message) + "...";
  // The cut dropped the closing quote of the quoted line, so it is put back. `back()` needs a
  // non-empty message, which the size test above ensures.
  if (message.back() == '"') {
    cut += '"';
  }
  cut += " (cut from " + std::to_string(message.size()) + " bytes)";
  return cut;
}

}  // namespace

std::string describe(const host::SystemFailure& failure) {
  const std::string text = what_failed(failure);
  // An errno of 0 names no error, and its generic text would read like a success.
  if (failure.reason == 0) {
    return text;
  }
  return text + " (" + std::generic_category().message(failure.reason) + ")";
}

std::string describe(const host::ThrownFailure& failure) {
  // Only a bad line's message quotes bytes of unbounded length: the line.
  return failure.source == host::ThrownFailure::Source::score_text ? shortened(failure.message)
                                                                   : failure.message;
}

std::string describe(const host::OutOfMemory& failure) {
  return "out of memory (" + failure.doing + ")";
}

std::string describe(const host::ScoreTooLong& failure) {
  return "Line " + std::to_string(failure.line) + ": the score lasts longer than the " +
         sound_length(max_wav_samples) + " a WAV file holds";
}

std::string sound_length(std::int64_t samples) {
  const double seconds = static_cast<double>(samples) / static_cast<double>(sample_rate);
  char text[64];
  // The unit is chosen before rounding: 3599.96 seconds prints as "3600.0 s", 3600 as "1.0 hours"
  // and 5400 as "1.5 hours".
  if (seconds < 3600.0) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else {
    std::snprintf(text, sizeof text, "%.1f hours", seconds / 3600.0);
  }
  return text;
}

std::string describe(const host::AudioInput& failure) {
  return "this is " + failure.format + " audio, not a score or a MIDI file";
}

std::string describe(const host::Failure& failure) {
  // Each alternative needs an overload of its own, declared before this point. One without it
  // would convert back to `host::Failure` and call this function again without end.
  return std::visit([](const auto& value) { return describe(value); }, failure);
}

std::string describe_input_failure(const std::string& name, const host::Failure& failure) {
  if (std::holds_alternative<host::SystemFailure>(failure)) {
    return describe(failure);
  }
  return name + ": " + describe(failure);
}

std::string describe(const host::SameFileFailure& failure) {
  // The two sides are worded separately, so a mixed pair reads `standard input and "out.wav" are
  // the same file`.
  const std::string input = failure.input == "-" ? "standard input" : quoted(failure.input);
  const std::string output = failure.output == "-" ? "standard output" : quoted(failure.output);
  return input + " and " + output + " are the same file";
}

std::string count_of(std::int64_t count, const std::string& singular, const std::string& plural) {
  // Exactly 1 takes the singular; 0 takes the plural, as in "0 files".
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::string count_of(std::int64_t count, const std::string& singular) {
  return count_of(count, singular, singular + "s");
}

void report_thread_start(const host::WorkerPool& pool) {
  static std::atomic<bool> reported{false};
  const std::optional<host::ThreadStartFailure>& failure = pool.start_failure();
  // `exchange` returns the old value while setting the flag, so of several threads one prints.
  // Testing `failure` first keeps a fully started pool from using up the report.
  if (failure && !reported.exchange(true)) {
    print_message("started only " + std::to_string(failure->started) + " of " +
                  std::to_string(failure->wanted) + " threads (" + failure->reason +
                  "); rendering on those");
  }
}

}  // namespace melody::program
