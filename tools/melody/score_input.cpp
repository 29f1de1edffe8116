/*
 * Reads a whole score into memory, from standard input for "-" or else from the path given, and
 * turns it into a LoadedScore. load_score picks the branch by the first bytes: MIDI files go to
 * load_midi, everything else is parsed as score text. Both fill the same counts and schedule. A
 * failed open or read throws std::runtime_error with the system's reason.
 */
#include "score_input.h"

#include <fcntl.h>   // open
#include <unistd.h>  // close

#include <cerrno>
#include <stdexcept>

#include "descriptor_io.h"
#include "messages.h"

namespace melody::program {

namespace {

constexpr char midi_tag[] = "MThd";

std::string read_input(const std::string& input) {
  std::string bytes;
  if (input == "-") {
    if (!read_all(STDIN_FILENO, bytes)) {
      throw std::runtime_error(with_reason("cannot read standard input", errno));
    }
    return bytes;
  }
  const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw std::runtime_error(with_reason("cannot open \"" + input + "\"", errno));
  }
  const bool read = read_all(fd, bytes);
  // close may overwrite errno, so the reason of a failed read is saved before it.
  const int reason = errno;
  ::close(fd);
  if (!read) {
    throw std::runtime_error(with_reason("cannot read \"" + input + "\"", reason));
  }
  return bytes;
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

LoadedScore load_text(const std::string& bytes, double unit_seconds) {
  const std::vector<ScoreEvent> events = read_score_text(bytes);
  LoadedScore score;
  for (const ScoreEvent& event : events) {
    const std::size_t pitches = event.pitches.size();
    // No pitch counts as a rest, one as a note, more as a chord: sizes 0, 1 and 3 add one to each.
    ++(pitches == 0 ? score.rests : pitches == 1 ? score.notes : score.chords);
  }
  score.schedule = schedule_score(events, unit_seconds);
  return score;
}

}  // namespace

std::string input_name(const std::string& input) { return input == "-" ? "standard input" : input; }

LoadedScore load_score(const std::string& input, double unit_seconds) {
  const std::string bytes = read_input(input);
  // Searching back from position 0 can match only at the start, so a long text is not scanned.
  if (bytes.rfind(midi_tag, 0) == 0) {
    return load_midi(bytes, input_name(input));
  }
  return load_text(bytes, unit_seconds);
}

}  // namespace melody::program
