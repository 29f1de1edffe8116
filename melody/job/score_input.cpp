#include "job/score_input.h"

#include <fcntl.h>   // open
#include <unistd.h>  // close, read

#include <algorithm>
#include <cerrno>
#include <charconv>  // std::from_chars
#include <cstring>   // std::memcpy
#include <exception>
#include <new>  // std::bad_alloc
#include <optional>
#include <stdexcept>
#include <vector>

namespace melody::program {

namespace {

constexpr std::string_view midi_tag = "MThd";

// Enough of the start of an input to tell what it holds.
constexpr std::size_t head_bytes = 12;

constexpr std::size_t midi_read_piece = std::size_t{1} << 16;

// Thrown through read_score_stream, which hands on whatever its source or
// its sink throws, and caught again in load_text.
struct ReadFailed {
  int reason;
};
struct LimitPassed {
  std::int64_t line;
};

// Reads up to `capacity` bytes; the count, 0 at the end, or minus the
// errno value of a failed read.
std::ptrdiff_t read_some(int fd, char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, capacity);
    if (got >= 0) {
      return got;
    }
    if (errno != EINTR) {
      return -errno;
    }
  }
}

// Appends what `fd` gives to `bytes` until it holds `wanted` bytes or the
// input ends; 0 or the errno value of the read that failed.
template <typename Bytes>
int read_up_to(int fd, Bytes& bytes, std::size_t wanted, std::size_t piece) {
  while (bytes.size() < wanted) {
    const std::size_t kept = bytes.size();
    bytes.resize(kept + std::min(piece, wanted - kept));
    const std::ptrdiff_t got =
        read_some(fd, reinterpret_cast<char*>(bytes.data() + kept), bytes.size() - kept);
    bytes.resize(kept + static_cast<std::size_t>(std::max<std::ptrdiff_t>(got, 0)));
    if (got <= 0) {
      return got < 0 ? static_cast<int>(-got) : 0;
    }
  }
  return 0;
}

// Closes a descriptor that melody opened, not standard input.
class InputDescriptor {
 public:
  InputDescriptor(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~InputDescriptor() {
    if (owned_) {
      ::close(fd_);
    }
  }
  InputDescriptor(const InputDescriptor&) = delete;
  InputDescriptor& operator=(const InputDescriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
  bool owned_;
};

SystemFailure read_failure(const std::string& input, int reason) {
  return input == "-" ? SystemFailure{SystemFailure::Action::read, "", true, reason}
                      : SystemFailure{SystemFailure::Action::read, input, false, reason};
}

ThrownFailure thrown(ThrownFailure::Source source, const std::exception& failure) {
  return ThrownFailure{source, failure.what()};
}

// A MIDI file is read whole, but never more than one byte past the largest
// the reader takes: that byte is enough for it to refuse the file.
std::variant<LoadedScore, Failure> load_midi(int fd, bool ended, const std::string& head,
                                             const std::string& input) {
  std::vector<std::uint8_t> bytes(head.begin(), head.end());
  if (const int reason =
          ended ? 0 : read_up_to(fd, bytes, max_midi_file_bytes + 1, midi_read_piece)) {
    return read_failure(input, reason);
  }
  MidiScore midi;
  try {
    midi = read_midi_bytes(bytes, input_name(input));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    return thrown(ThrownFailure::Source::other, failure);
  }
  LoadedScore score;
  score.midi = true;
  score.notes = static_cast<std::int64_t>(midi.notes.size());
  score.dropped_percussion = midi.dropped_percussion;
  score.dropped_out_of_range = midi.dropped_out_of_range;
  score.schedule.notes = std::move(midi.notes);
  score.schedule.length = midi.length;
  return score;
}

// A message ends at its first NUL byte on its way out of the library, so
// the score reader gets a stand-in byte for each NUL, one that it treats as
// it treats NUL (as any byte but a blank, a digit, '#', '+' or '-'), and the
// stand-ins in a bad line's message become NULs again, unless that line
// also held the stand-in itself. The reader takes every line that ends in
// the bytes it was given before it asks for more, so only the lines of the
// latest bytes are kept, a byte each.
class NulStandIn {
 public:
  // ASCII's SUB(stitute), rare in scores and in most binary files alike.
  static constexpr char stand_in = '\x1a';

  // Replaces the NULs among `size` bytes at `bytes` as they are read.
  void replace(char* bytes, std::size_t size) {
    if (size == 0) {
      return;  // the end: the unfinished line is the last one
    }
    const std::uint8_t unfinished = lines_.back();
    first_line_ += static_cast<std::int64_t>(lines_.size()) - 1;
    lines_.assign(1, unfinished);
    for (std::size_t i = 0; i < size; ++i) {
      if (bytes[i] == '\n') {
        lines_.push_back(0);
      } else if (bytes[i] == '\0') {
        bytes[i] = stand_in;
        lines_.back() |= held_nul;
      } else if (bytes[i] == stand_in) {
        lines_.back() |= held_stand_in;
      }
    }
  }

  // `message`, "Line N: ...", with line N's NULs back in place.
  std::string restored(std::string message) const {
    if (message.compare(0, line_label.size(), line_label) != 0) {
      return message;
    }
    std::int64_t line = 0;
    const char* digits = message.c_str() + line_label.size();
    const auto [end, status] = std::from_chars(digits, message.c_str() + message.size(), line);
    if (status != std::errc() || *end != ':' || line < first_line_ ||
        line - first_line_ >= static_cast<std::int64_t>(lines_.size())) {
      return message;
    }
    if (lines_[static_cast<std::size_t>(line - first_line_)] == held_nul) {
      std::replace(message.begin(), message.end(), stand_in, '\0');
    }
    return message;
  }

 private:
  static constexpr std::uint8_t held_nul = 1;
  static constexpr std::uint8_t held_stand_in = 2;
  static constexpr std::string_view line_label = "Line ";

  std::int64_t first_line_ = 1;         // the number of the first line in lines_
  std::vector<std::uint8_t> lines_{0};  // what each line of the latest bytes held
};

// Whether a score ends its lines in carriage returns alone, as old Mac
// files did, so that it reads as one line: no line feed at all, and text
// after a carriage return.
class LineEnds {
 public:
  void see(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size && !line_feed_; ++i) {
      line_feed_ = bytes[i] == '\n';
      text_after_return_ = text_after_return_ || (after_return_ && bytes[i] != '\r');
      after_return_ = bytes[i] == '\r';
    }
  }
  bool cr_only() const { return !line_feed_ && text_after_return_; }

 private:
  bool line_feed_ = false;
  bool after_return_ = false;
  bool text_after_return_ = false;
};

// Places each event of a score as it is read, as schedule_score places the
// whole list, keeping only the notes that sound: a note of no samples adds
// nothing to any sample. Past the longest WAV file it stops at that line.
class ScorePlacer {
 public:
  ScorePlacer(double unit_seconds, LoadedScore& score)
      : unit_seconds_(unit_seconds), score_(score) {}

  void add(const ScoreEvent& event, std::int64_t line) {
    const std::size_t pitches = event.pitches.size();
    ++(pitches == 0 ? score_.rests : pitches == 1 ? score_.notes : score_.chords);
    Schedule placed;
    try {
      placed = schedule_score(std::vector<ScoreEvent>{event}, unit_seconds_);
    } catch (const std::length_error&) {
      throw LimitPassed{line};
    }
    for (PlacedNote note : placed.notes) {
      if (note.length > 0) {
        note.start += start_;
        score_.schedule.notes.push_back(note);
      }
    }
    start_ += placed.length;  // each event is below 2^31 samples: no overflow
    if (start_ > max_wav_samples) {
      throw LimitPassed{line};
    }
    score_.schedule.length = start_;
  }

 private:
  double unit_seconds_;
  LoadedScore& score_;
  std::int64_t start_ = 0;
};

std::variant<LoadedScore, Failure> load_text(int fd, bool ended, const std::string& head,
                                             const std::string& input, double unit_seconds) {
  LoadedScore score;
  ScorePlacer placer(unit_seconds, score);
  NulStandIn nul;
  LineEnds ends;
  const auto seen = [&](char* buffer, std::size_t count) {
    nul.replace(buffer, count);
    ends.see(buffer, count);
    return count;
  };
  std::size_t head_served = 0;
  const ByteSource source = [&](char* buffer, std::size_t capacity) -> std::size_t {
    if (head_served < head.size()) {
      const std::size_t count = std::min(capacity, head.size() - head_served);
      std::memcpy(buffer, head.data() + head_served, count);
      head_served += count;
      return seen(buffer, count);
    }
    if (ended) {
      return 0;
    }
    const std::ptrdiff_t got = read_some(fd, buffer, capacity);
    if (got < 0) {
      throw ReadFailed{static_cast<int>(-got)};
    }
    return seen(buffer, static_cast<std::size_t>(got));
  };
  try {
    read_score_stream(source,
                      [&](const ScoreEvent& event, std::int64_t line) { placer.add(event, line); });
  } catch (const ReadFailed& failure) {
    return read_failure(input, failure.reason);
  } catch (const LimitPassed& limit) {
    return ScoreTooLong{limit.line};
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    return ThrownFailure{ThrownFailure::Source::score_text, nul.restored(failure.what())};
  }
  score.cr_only_lines = ends.cr_only();
  return score;
}

// The audio format whose files start as `head` does, or nothing. No
// score starts so: none of these is a note, a rest or a chord.
std::optional<std::string> audio_format(std::string_view head) {
  const auto starts = [&](std::size_t at, std::string_view tag) {
    return head.size() >= at + tag.size() && head.substr(at, tag.size()) == tag;
  };
  if (starts(0, "RIFF") && starts(8, "WAVE")) {
    return "WAV";
  }
  if (starts(0, "fLaC")) {
    return "FLAC";
  }
  if (starts(0, "OggS")) {
    return "Ogg";
  }
  if (starts(0, "ID3")) {
    return "MP3";
  }
  // An MPEG audio frame header: 11 sync bits, then a version, a layer, a
  // bit rate and a sample rate that are not the reserved values.
  if (head.size() >= 3) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(head[at]); };
    const unsigned version = (byte(1) >> 3) & 3U;
    const unsigned layer = (byte(1) >> 1) & 3U;
    const unsigned bit_rate = byte(2) >> 4;
    const unsigned sample_rate = (byte(2) >> 2) & 3U;
    if (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0 && version != 1 && layer != 0 &&
        bit_rate != 15 && sample_rate != 3) {
      return layer == 1 ? "MP3" : "MPEG";
    }
  }
  return std::nullopt;
}

std::variant<LoadedScore, Failure> load_opened(int fd, const std::string& input,
                                               double unit_seconds) {
  std::string head;
  if (const int reason = read_up_to(fd, head, head_bytes, head_bytes)) {
    return read_failure(input, reason);
  }
  if (std::optional<std::string> format = audio_format(head)) {
    return AudioInput{std::move(*format)};
  }
  // An input shorter than the head has ended: a terminal, whose Ctrl-D
  // ends one read only, is not read again.
  const bool ended = head.size() < head_bytes;
  if (head.compare(0, midi_tag.size(), midi_tag) == 0) {
    return load_midi(fd, ended, head, input);
  }
  return load_text(fd, ended, head, input, unit_seconds);
}

}  // namespace

std::string input_name(const std::string& input) { return input == "-" ? "standard input" : input; }

std::variant<LoadedScore, Failure> load_score(const std::string& input, double unit_seconds) {
  const bool standard_input = input == "-";
  const int fd = standard_input ? STDIN_FILENO : ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return SystemFailure{SystemFailure::Action::open, input, false, errno};
  }
  const InputDescriptor descriptor(fd, !standard_input);
  try {
    return load_opened(fd, input, unit_seconds);
  } catch (const std::bad_alloc&) {
    return OutOfMemory{"reading the input"};
  }
}

}  // namespace melody::program
