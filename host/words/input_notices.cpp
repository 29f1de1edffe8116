/*
 * Turns the counts and flags of a LoadedScore into notice texts, leaving the score itself
 * untouched. Most builders return an empty string when there is nothing to say, and midi_notices
 * relies on that to decide what to keep. A notice that lists several things gathers them as parts
 * first, because the separators depend on how many there are, and the input's name is put in front
 * last.
 */
#include "words/input_notices.h"

#include "words/counts.h"
#include "words/escape.h"

namespace melody::host {

namespace {

std::string named(const std::string& name, const std::string& text) {
  return name.empty() ? text : name + ": " + text;
}

// The names of the controllers that most files set, which a reader knows
// better by name than by number.
std::string controller_name(std::size_t number) {
  // Each name brings its own leading space, so a controller without one leaves no gap: 7 counted 3
  // times reads "7 volume 3", 20 counted 3 times reads "20 3".
  switch (number) {
    case 1:
      return " modulation";
    case 7:
      return " volume";
    case 10:
      return " pan";
    case 11:
      return " expression";
    case 64:
      return " sustain";
    case 91:
      return " reverb";
    case 93:
      return " chorus";
    default:
      return "";
  }
}

std::string control_changes_text(const IgnoredMidiEvents& ignored) {
  std::int64_t total = 0;
  std::string by_number;
  // The index is the controller number, so the list comes out in rising order. Counts of 2 at
  // index 1 and 5 at index 20 give a total of 7 and "1 modulation 2, 20 5".
  for (std::size_t number = 0; number < ignored.control_changes.size(); ++number) {
    const std::int64_t count = ignored.control_changes[number];
    if (count > 0) {
      total += count;
      by_number += (by_number.empty() ? "" : ", ") + std::to_string(number) +
                   controller_name(number) + " " + std::to_string(count);
    }
  }
  return total == 0 ? ""
                    : count_of(total, "control change") + " (by controller: " + by_number + ")";
}

// "a, b and c".
std::string listed(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The test for the first part comes before the one for the last, so a single part gets no
    // separator; of two, the second is the last and gets " and ".
    text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  }
  return text;
}

}  // namespace

std::string unit_notice(const std::string& option, const std::string& name) {
  const std::string text = option + " does not apply to MIDI files, which give their own timing";
  return name.empty() ? text : text + " (" + name + ")";
}

std::string dropped_notice(const std::string& name, const LoadedScore& score) {
  std::vector<std::string> dropped;
  if (score.dropped_percussion > 0) {
    dropped.push_back(count_of(score.dropped_percussion, "percussion note") + " (channel 10)");
  }
  if (score.dropped_out_of_range > 0) {
    dropped.push_back(count_of(score.dropped_out_of_range, "note") + " outside heights 0 to " +
                      std::to_string(max_note_height));
  }
  if (score.dropped_above_nyquist > 0) {
    dropped.push_back(count_of(score.dropped_above_nyquist, "note") +
                      " above half the sample rate");
  }
  return dropped.empty() ? std::string() : named(name, "dropped " + listed(dropped));
}

std::string ignored_events_notice(const std::string& name, const LoadedScore& score) {
  const IgnoredMidiEvents& ignored = score.ignored_events;
  std::vector<std::string> parts;
  if (ignored.program_changes > 0) {
    parts.push_back(count_of(ignored.program_changes, "program change") +
                    " after a channel's first");
  }
  if (ignored.pitch_bends > 0) {
    parts.push_back(count_of(ignored.pitch_bends, "pitch bend"));
  }
  // The control changes go last because their text holds commas of its own, which would blur the
  // list if another part followed.
  if (std::string controls = control_changes_text(ignored); !controls.empty()) {
    parts.push_back(std::move(controls));
  }
  return parts.empty() ? "" : named(name, "ignored " + listed(parts));
}

std::string line_end_notice(const std::string& name, const LoadedScore& score) {
  return score.cr_only_lines ? named(name, std::string(cr_only_notice)) : "";
}

std::string empty_wav_notice(const std::string& name, const LoadedScore& score) {
  return empty_result_notice(name, score, "the WAV file");
}

std::string empty_result_notice(const std::string& name, const LoadedScore& score,
                                const std::string& result) {
  // Notes and chords are counted apart, so both counts must be zero before the input is said to
  // have no notes.
  const bool no_notes = score.note_count + score.chord_count == 0;
  // With samples to play, only a MIDI file without notes is worth a notice; any other input gets
  // an empty string here. Past this point the length is 0, and the note counts only choose the
  // reason given.
  if (score.schedule.length != 0) {
    return score.midi && no_notes ? named(name, "no notes; " + result + " is silent") : "";
  }
  return named(name, no_notes ? "no notes; " + result + " is empty"
                              : "every note lasts less than a sample; " + result + " is empty");
}

std::vector<std::string> ignored_rest_notices(const std::string& name, const LoadedScore& score) {
  std::vector<std::string> notices;
  for (const IgnoredRest& ignored : score.ignored) {
    // The quoted rest comes from the input and may hold any byte, hence the escaping.
    notices.push_back(named(name, "Line " + std::to_string(ignored.line) +
                                      ": ignored the rest of the line, \"" +
                                      escape_unprintable(ignored.rest) + "\""));
  }
  const auto kept = static_cast<std::int64_t>(score.ignored.size());
  // ignored_lines can exceed the entries kept in score.ignored: 250 lines with 100 kept give 100
  // notices and a last one for the other 150.
  if (score.ignored_lines > kept) {
    notices.push_back(
        named(name, "ignored the rest of " + count_of(score.ignored_lines - kept, "more line")));
  }
  return notices;
}

std::vector<std::string> midi_notices(const std::string& unit_option, const std::string& name,
                                      const LoadedScore& score) {
  std::vector<std::string> notices;
  if (!score.midi) {
    return notices;
  }
  if (!unit_option.empty()) {
    notices.push_back(unit_notice(unit_option, name));
  }
  if (std::string dropped = dropped_notice(name, score); !dropped.empty()) {
    notices.push_back(std::move(dropped));
  }
  if (std::string ignored = ignored_events_notice(name, score); !ignored.empty()) {
    notices.push_back(std::move(ignored));
  }
  return notices;
}

}  // namespace melody::host
