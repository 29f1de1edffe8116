#include "input/read_input.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>  // std::memcpy
#include <exception>
#include <new>  // std::bad_alloc
#include <optional>
#include <string_view>
#include <vector>

#include "input/audio_format.h"
#include "input/line_ends.h"
#include "input/nul_stand_in.h"
#include "input/score_placer.h"
#include "settings/limits.h"  // max_line_message

namespace melody::host {

namespace {

constexpr std::string_view midi_tag = "MThd";

// Enough of the start of an input to tell what it holds.
constexpr std::size_t head_bytes = 12;

constexpr std::size_t midi_read_piece = std::size_t{1} << 16;

// Thrown through read_score_stream, which hands on whatever its source or
// its sink throws, and caught again in read_text.
struct ReadFailed {
  int reason;
};
struct LimitPassed {
  std::int64_t line;
};

// Appends what `reader` gives to `bytes` until it holds `wanted` bytes or
// the input ends; 0 or the errno value of the read that failed.
template <typename Bytes>
int read_up_to(ByteReader& reader, Bytes& bytes, std::size_t wanted, std::size_t piece) {
  while (bytes.size() < wanted) {
    const std::size_t kept = bytes.size();
    bytes.resize(kept + std::min(piece, wanted - kept));
    const ReadResult got =
        reader.read(reinterpret_cast<char*>(bytes.data() + kept), bytes.size() - kept);
    bytes.resize(kept + (got.reason != 0 ? 0 : got.count));
    if (got.reason != 0 || got.count == 0) {
      return got.reason;
    }
  }
  return 0;
}

SystemFailure read_failure(const InputOrigin& origin, int reason) {
  return SystemFailure{SystemFailure::Action::read, origin.standard_input ? "" : origin.path,
                       origin.standard_input, reason};
}

// The reader's message for a bad line, which quotes the line however long
// it is, kept only as far as its words show it.
ThrownFailure bad_line_failure(std::string_view message) {
  ThrownFailure failure{ThrownFailure::Source::score_text,
                        std::string(message.substr(0, max_line_message))};
  if (message.size() > max_line_message) {
    failure.cut_from = message.size();
    failure.cut_quoted = message.back() == '"';
  }
  return failure;
}

// A MIDI file is read whole, but never more than one byte past the largest
// the reader takes: that byte is enough for it to refuse the file.
std::variant<LoadedScore, Failure> read_midi(ByteReader& reader, bool ended,
                                             const std::string& head, const InputOrigin& origin,
                                             const RenderSettings& settings) {
  std::vector<std::uint8_t> bytes(head.begin(), head.end());
  if (const int reason =
          ended ? 0 : read_up_to(reader, bytes, max_midi_file_bytes + 1, midi_read_piece)) {
    return read_failure(origin, reason);
  }
  // The fault in parts, so that no host repeats the name or shows the
  // reader's function.
  std::variant<MidiScore, MidiFileFault> read = try_read_midi_bytes(bytes, settings);
  if (MidiFileFault* fault = std::get_if<MidiFileFault>(&read)) {
    return MidiRefused{std::move(fault->reason), fault->offset};
  }
  MidiScore& midi = std::get<MidiScore>(read);
  LoadedScore score;
  score.midi = true;
  score.note_count = static_cast<std::int64_t>(midi.notes.size());
  score.dropped_percussion = midi.dropped_percussion;
  score.dropped_out_of_range = midi.dropped_out_of_range;
  score.dropped_above_nyquist = midi.dropped_above_nyquist;
  score.ignored_events = midi.ignored;
  score.origins = std::move(midi.origins);
  score.schedule.notes = std::move(midi.notes);
  score.schedule.length = midi.length;
  return score;
}

std::variant<LoadedScore, Failure> read_text(ByteReader& reader, bool ended,
                                             const std::string& head, const InputOrigin& origin,
                                             double unit_seconds, SampleRate rate) {
  LoadedScore score;
  ScorePlacer placer(unit_seconds, rate, score);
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
    const ReadResult got = reader.read(buffer, capacity);
    if (got.reason != 0) {
      throw ReadFailed{got.reason};
    }
    return seen(buffer, got.count);
  };
  try {
    read_score_stream(
        source,
        [&](const ScoreEvent& event, std::int64_t line) {
          if (!placer.add(event)) {
            throw LimitPassed{line};
          }
        },
        [&](std::int64_t line, std::string_view rest) {
          if (score.ignored.size() < max_ignored_lines_kept) {
            const bool cut = rest.size() > max_ignored_rest_bytes;
            score.ignored.push_back(IgnoredRest{
                line, nul.restored(std::string(rest.substr(0, max_ignored_rest_bytes))) +
                          (cut ? "..." : "")});
          }
          ++score.ignored_lines;
        });
  } catch (const ReadFailed& failure) {
    return read_failure(origin, failure.reason);
  } catch (const LimitPassed& limit) {
    return ScoreTooLong{limit.line, rate.hz};
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    ThrownFailure bad_line = bad_line_failure(failure.what());
    bad_line.message = nul.restored(std::move(bad_line.message));
    bad_line.cr_only_lines = ends.cr_only();
    return bad_line;
  }
  score.cr_only_lines = ends.cr_only();
  return score;
}

std::variant<LoadedScore, Failure> read_sniffed(ByteReader& reader, const InputOrigin& origin,
                                                double unit_seconds, InputKind kind,
                                                const RenderSettings& settings) {
  const SampleRate rate = settings.rate;
  std::string head;
  if (const int reason = read_up_to(reader, head, head_bytes, head_bytes)) {
    return read_failure(origin, reason);
  }
  // An input shorter than the head has ended: a terminal, whose Ctrl-D
  // ends one read only, is not read again.
  const bool ended = head.size() < head_bytes;
  if (kind == InputKind::midi) {
    return read_midi(reader, ended, head, origin, settings);
  }
  if (kind == InputKind::score) {
    return read_text(reader, ended, head, origin, unit_seconds, rate);
  }
  if (std::optional<std::string> format = audio_format(head)) {
    return AudioInput{std::move(*format)};
  }
  if (head.compare(0, midi_tag.size(), midi_tag) == 0) {
    return read_midi(reader, ended, head, origin, settings);
  }
  return read_text(reader, ended, head, origin, unit_seconds, rate);
}

}  // namespace

InputOrigin origin_of(const std::string& input) {
  return input == "-" ? InputOrigin{"", true} : InputOrigin{input, false};
}

std::string input_name(const InputOrigin& origin) {
  return origin.standard_input ? "standard input" : origin.path;
}

std::string input_name(const std::string& input) { return input_name(origin_of(input)); }

std::variant<LoadedScore, Failure> read_input(ByteReader& reader, const InputOrigin& origin,
                                              double unit_seconds, InputKind kind,
                                              SampleRate rate) {
  RenderSettings settings;
  settings.rate = rate;
  return read_input(reader, origin, unit_seconds, kind, settings);
}

std::variant<LoadedScore, Failure> read_input(ByteReader& reader, const InputOrigin& origin,
                                              double unit_seconds, InputKind kind,
                                              const RenderSettings& settings) {
  try {
    return read_sniffed(reader, origin, unit_seconds, kind, settings);
  } catch (const std::bad_alloc&) {
    return OutOfMemory{"reading the input"};
  }
}

}  // namespace melody::host
