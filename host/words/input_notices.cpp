#include "words/input_notices.h"

#include "words/counts.h"
#include "words/escape.h"

namespace melody::host {

namespace {

std::string named(const std::string& name, const std::string& text) {
  return name.empty() ? text : name + ": " + text;
}

}  // namespace

std::string unit_notice(const std::string& option, const std::string& name) {
  const std::string text = option + " does not apply to MIDI files, which give their own timing";
  return name.empty() ? text : text + " (" + name + ")";
}

std::string dropped_notice(const std::string& name, const LoadedScore& score) {
  std::string dropped;
  if (score.dropped_percussion > 0) {
    dropped = count_of(score.dropped_percussion, "percussion note") + " (channel 10)";
  }
  if (score.dropped_out_of_range > 0) {
    dropped += (dropped.empty() ? "" : " and ") + count_of(score.dropped_out_of_range, "note") +
               " outside heights 0 to 8";
  }
  return dropped.empty() ? dropped : named(name, "dropped " + dropped);
}

std::string line_end_notice(const std::string& name, const LoadedScore& score) {
  return score.cr_only_lines ? named(name, std::string(cr_only_notice)) : "";
}

std::string empty_wav_notice(const std::string& name, const LoadedScore& score) {
  if (score.schedule.length != 0) {
    return "";
  }
  return named(name, score.note_count + score.chord_count == 0
                         ? "no notes; the WAV file is empty"
                         : "every note lasts less than a sample; the WAV file is empty");
}

std::vector<std::string> ignored_rest_notices(const std::string& name, const LoadedScore& score) {
  std::vector<std::string> notices;
  for (const IgnoredRest& ignored : score.ignored) {
    notices.push_back(named(name, "Line " + std::to_string(ignored.line) +
                                      ": ignored the rest of the line, \"" +
                                      escape_unprintable(ignored.rest) + "\""));
  }
  const auto kept = static_cast<std::int64_t>(score.ignored.size());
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
  return notices;
}

}  // namespace melody::host
