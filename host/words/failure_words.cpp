/*
 * Turns failure values into the sentences a user reads. Each kind of failure has its own describe
 * overload, and the one for the Failure variant dispatches to them. For an input's failure,
 * describe_input_failure adds the input's name where the text lacks it, and input_failure_message
 * escapes the finished sentence. The describe functions themselves return paths and quoted lines
 * with their bytes as they are, so a caller that shows such text directly has to escape it first.
 */
#include "words/failure_words.h"

#include <exception>
#include <string_view>
#include <system_error>

#include "melody.h"  // max_wav_samples, read_score_text
#include "settings/limits.h"
#include "words/counts.h"
#include "words/escape.h"
#include "words/input_notices.h"

namespace melody::host {

namespace {

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// Only reading and writing can concern a standard stream; the other actions always quote the path.
// The reason and any leftover file are added by describe.
std::string what_failed(const SystemFailure& failure) {
  using Action = SystemFailure::Action;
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
    case Action::make_directory:
      return "cannot create directory " + quoted(failure.path);
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new action lacks a case.
  return "cannot use " + quoted(failure.path);
}

// "; did you mean "C"?" after the message of a note name written in lower
// case that is one in upper case (the names are case-sensitive), else
// empty. The reader itself is asked whether the name is one.
std::string case_suggestion(const std::string& message) {
  static constexpr std::string_view word_start = ": unknown note \"";
  // A message that does not start with "Line " puts the position at its end, where the comparison
  // below finds nothing and fails.
  std::size_t at = message.rfind("Line ", 0) == 0 ? 5 : message.size();
  while (at < message.size() && message[at] >= '0' && message[at] <= '9') {
    ++at;
  }
  if (message.compare(at, word_start.size(), word_start) != 0 || message.back() != '"') {
    return {};
  }
  std::string word = message.substr(at + word_start.size());
  word.pop_back();
  // Only one or two characters starting with a lower-case letter are tried, and only that letter
  // is raised: "c" becomes "C", "bb" becomes "Bb".
  if (word.empty() || word.size() > 2 || word[0] < 'a' || word[0] > 'z') {
    return {};
  }
  word[0] = static_cast<char>(word[0] - 'a' + 'A');
  try {
    // The raised name is tried in a one-line score of its own; the result is dropped, as only
    // acceptance matters. Any standard exception, even for lack of memory, just means no
    // suggestion.
    read_score_text(word + " 4 1\n");
  } catch (const std::exception&) {
    return {};
  }
  return "; did you mean \"" + word + "\"?";
}

// A message cut from 5000 bytes shows its first 200, then "...", the closing quote if the cut took
// one away, and " (cut from 5000 bytes)".
std::string shortened(const ThrownFailure& failure) {
  if (failure.cut_from == 0) {
    return failure.message;
  }
  std::string cut = failure.message.substr(0, max_line_message) + "...";
  if (failure.cut_quoted) {
    cut += '"';
  }
  cut += " (cut from " + std::to_string(failure.cut_from) + " bytes)";
  return cut;
}

}  // namespace

// A full text reads: cannot write "a.wav" (No space left on device); its temporary file "a.tmp"
// could not be removed. A reason of 0 leaves out the parentheses, since there is no errno value to
// word.
std::string describe(const SystemFailure& failure) {
  std::string text = what_failed(failure);
  if (failure.reason != 0) {
    text += " (" + std::generic_category().message(failure.reason) + ")";
  }
  if (!failure.left_behind.empty()) {
    text += "; its temporary file " + quoted(failure.left_behind) + " could not be removed";
  }
  return text;
}

std::string describe(const ThrownFailure& failure) {
  // Only a bad line's message quotes bytes of unbounded length: the line.
  if (failure.source != ThrownFailure::Source::score_text) {
    return failure.message;
  }
  // The notice a score read this way gets, where its one line is refused.
  return shortened(failure) +
         (failure.cut_from == 0 ? case_suggestion(failure.message) : std::string()) +
         (failure.cr_only_lines ? "; " + std::string(cr_only_notice) : std::string());
}

std::string describe(const OutOfMemory& failure) { return "out of memory (" + failure.doing + ")"; }

// The limit is a number of samples, so the length shown depends on the rate: half the rate doubles
// it.
std::string describe(const ScoreTooLong& failure) {
  return "Line " + std::to_string(failure.line) + ": the score lasts longer than the " +
         sound_length(max_wav_samples, SampleRate{failure.rate}) + " a WAV file holds";
}

std::string describe(const AudioInput& failure) {
  return "this is " + failure.format + " audio, not a score or a MIDI file";
}

std::string describe(const MidiRefused& failure) {
  return failure.reason + " at byte " + std::to_string(failure.offset);
}

// Every alternative of the variant needs its own overload above. A value without one would convert
// back to Failure and call this function again without end.
std::string describe(const Failure& failure) {
  return std::visit([](const auto& value) { return describe(value); }, failure);
}

std::string describe_input_failure(const std::string& name, const Failure& failure) {
  // A system failure already names its path or standard stream, so a prefix would say it twice.
  if (name.empty() || std::holds_alternative<SystemFailure>(failure)) {
    return describe(failure);
  }
  return name + ": " + describe(failure);
}

std::string input_failure_message(const std::string& name, const Failure& failure) {
  // Escaping comes last, so that it covers the name, the path and any quoted line alike.
  return escape_unprintable(describe_input_failure(name, failure));
}

// Here "-" stands for a standard stream on either side and is worded without quotes, so a file's
// name cannot be mistaken for it.
std::string describe(const SameFileFailure& failure) {
  const std::string input = failure.input == "-" ? "standard input" : quoted(failure.input);
  const std::string output = failure.output == "-" ? "standard output" : quoted(failure.output);
  return input + " and " + output + " are the same file";
}

// The started count includes the calling thread, as ThreadStartFailure counts it, so it is at
// least 1 for a pool's failure.
std::string thread_start_notice(std::size_t started, unsigned wanted, const std::string& reason) {
  return "started only " + std::to_string(started) + " of " + std::to_string(wanted) +
         " threads (" + reason + "); rendering on those";
}

std::string describe(const OutputNameClash& clash) {
  return "inputs " + quoted(clash.earlier_input) + " and " + quoted(clash.later_input) +
         " would both be written to " + quoted(clash.output);
}

}  // namespace melody::host
