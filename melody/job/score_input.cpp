#include "job/score_input.h"

#include <fcntl.h>   // open
#include <unistd.h>  // close

#include <cerrno>
#include <exception>
#include <vector>

#include "runtime/descriptor_io.h"

namespace melody::program {

namespace {

constexpr char midi_tag[] = "MThd";

std::variant<std::string, SystemFailure> read_input(const std::string& input) {
  using Action = SystemFailure::Action;
  if (input == "-") {
    ReadAll read = read_all(STDIN_FILENO);
    if (read.error != 0) {
      return SystemFailure{Action::read, "", true, read.error};
    }
    return std::move(read.bytes);
  }
  const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return SystemFailure{Action::open, input, false, errno};
  }
  ReadAll read = read_all(fd);
  ::close(fd);
  if (read.error != 0) {
    return SystemFailure{Action::read, input, false, read.error};
  }
  return std::move(read.bytes);
}

LoadedScore load_midi(const std::string& bytes, const std::string& name) {
  MidiScore midi = read_midi_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), name);
  LoadedScore score;
  score.midi = true;
  score.notes = static_cast<std::int64_t>(midi.notes.size());
  score.dropped_percussion = midi.dropped_percussion;
  score.dropped_out_of_range = midi.dropped_out_of_range;
  score.schedule.notes = std::move(midi.notes);
  score.schedule.length = midi.length;
  return score;
}

LoadedScore place_text(const std::vector<ScoreEvent>& events, double unit_seconds) {
  LoadedScore score;
  for (const ScoreEvent& event : events) {
    const std::size_t pitches = event.pitches.size();
    ++(pitches == 0 ? score.rests : pitches == 1 ? score.notes : score.chords);
  }
  score.schedule = schedule_score(events, unit_seconds);
  return score;
}

ThrownFailure thrown(ThrownFailure::Source source, const std::exception& failure) {
  return ThrownFailure{source, failure.what()};
}

std::variant<LoadedScore, Failure> load_text(const std::string& bytes, double unit_seconds) {
  std::vector<ScoreEvent> events;
  try {
    events = read_score_text(bytes);
  } catch (const std::exception& failure) {
    return thrown(ThrownFailure::Source::score_text, failure);
  }
  try {
    return place_text(events, unit_seconds);
  } catch (const std::exception& failure) {
    return thrown(ThrownFailure::Source::other, failure);
  }
}

}  // namespace

std::string input_name(const std::string& input) { return input == "-" ? "standard input" : input; }

std::variant<LoadedScore, Failure> load_score(const std::string& input, double unit_seconds) {
  std::variant<std::string, SystemFailure> bytes = read_input(input);
  if (auto* failure = std::get_if<SystemFailure>(&bytes)) {
    return std::move(*failure);
  }
  const std::string& content = std::get<std::string>(bytes);
  if (content.rfind(midi_tag, 0) != 0) {
    return load_text(content, unit_seconds);
  }
  try {
    return load_midi(content, input_name(input));
  } catch (const std::exception& failure) {
    return thrown(ThrownFailure::Source::other, failure);
  }
}

}  // namespace melody::program
