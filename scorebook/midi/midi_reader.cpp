// read_midi_file and read_midi_bytes: a Standard MIDI File to placed notes.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>  // std::move
#include <variant>
#include <vector>

#include "melody.h"
#include "midi/byte_cursor.h"
#include "midi/midi_fault.h"
#include "midi/midi_layout.h"
#include "midi/midi_notes.h"
#include "midi/midi_performance.h"
#include "midi/midi_programs.h"
#include "midi/midi_timing.h"
#include "midi/midi_track.h"

namespace melody::detail {

namespace {

// Absolute ticks are sums of deltas below 2^28, one per event of at least
// two bytes, so they cannot wrap.
static_assert(max_midi_file_bytes / 2 <= std::numeric_limits<std::uint64_t>::max() >> 28);

constexpr std::size_t file_read_block = std::size_t{1} << 16;

[[noreturn]] void throw_fault(const char* function, const MidiFault& fault,
                              const std::string& name) {
  throw std::runtime_error(std::string(function) + ": " + describe_midi_fault(fault) + " at byte " +
                           std::to_string(fault.offset) + " of \"" + name + "\"");
}

// The tempo changes of every track, in track order, the program changes
// by channel, and the ignored events counted in `score`.
bool collect_track_changes(const MidiLayout& layout, std::vector<TempoChange>& changes,
                           ChannelPrograms& programs, MidiScore& score, MidiFault& fault) {
  for (const ByteCursor& track : layout.tracks) {
    TrackReader reader(track);
    TrackEvent event;
    do {
      if (!next_track_event(reader, event, fault)) {
        return false;
      }
      if (event.kind == TrackEventKind::tempo) {
        changes.push_back(
            TempoChange{event.tick, event.tempo, static_cast<std::uint32_t>(changes.size())});
      } else {
        note_channel_event(event, programs, score.ignored);
      }
    } while (event.kind != TrackEventKind::end_of_track);
  }
  order_program_changes(programs, score.ignored);
  return true;
}

// The reader reads the rate and the performance and instruments switches
// of the settings and nothing else of them.
void check_settings(const RenderSettings& settings, const char* function) {
  if (!is_supported_sample_rate(settings.rate.hz)) {
    throw std::invalid_argument(std::string(function) + ": sample rate " +
                                std::to_string(settings.rate.hz) + " is outside " +
                                std::to_string(min_sample_rate) + " to " +
                                std::to_string(max_sample_rate));
  }
  if (settings.performance != 0 && settings.performance != 1) {
    throw std::invalid_argument(std::string(function) + ": performance " +
                                std::to_string(settings.performance) + " is outside 0 to 1");
  }
  if (settings.instruments != 0 && settings.instruments != 1) {
    throw std::invalid_argument(std::string(function) + ": instruments " +
                                std::to_string(settings.instruments) + " is outside 0 to 1");
  }
}

RenderSettings settings_of(SampleRate rate) {
  RenderSettings settings;
  settings.rate = rate;
  return settings;
}

// The notes of each track in turn, as they are read without the switch.
bool place_notes_by_track(const MidiLayout& layout, const MidiClock& clock,
                          const ChannelPrograms& programs, MidiScore& score, MidiFault& fault) {
  SoundingNotes sounding;
  for (std::size_t track = 0; track < layout.tracks.size(); ++track) {
    const TrackSource source{static_cast<std::uint32_t>(track), &programs};
    if (!place_track_notes(TrackReader(layout.tracks[track]), clock, source, sounding, score,
                           fault)) {
      return false;
    }
  }
  return true;
}

// Reads `bytes` into `score` as `settings` ask; false, with `fault` set,
// for a file refused.
bool read_midi(std::span<const std::uint8_t> bytes, const RenderSettings& settings,
               MidiScore& score, MidiFault& fault) {
  if (bytes.size() > max_midi_file_bytes) {
    return record_fault(fault, MidiFaultKind::file_too_large, max_midi_file_bytes);
  }
  // Two passes over the tracks: any track may change the tempo of all, so
  // the first checks every event and gathers the tempo map, the second
  // places the notes by it.
  MidiLayout layout;
  std::vector<TempoChange> changes;
  ChannelPrograms programs;
  if (!read_midi_layout(ByteCursor(bytes), layout, fault) ||
      !collect_track_changes(layout, changes, programs, score, fault)) {
    return false;
  }
  const MidiClock clock = make_midi_clock(layout.division, std::move(changes),
                                          static_cast<std::uint64_t>(settings.rate.hz));
  // Instruments are read as played: their programs and drums are events
  // of the same time order.
  if (settings.performance == 1 || settings.instruments == 1) {
    if (!place_played_notes(layout, clock, programs, settings.rate.hz, settings.instruments == 1,
                            score, fault)) {
      // Both readings refuse the same files, those with a track that ends
      // too late; the byte named is the one the reading without the
      // switch names, the first such event in track order.
      MidiScore unused;
      MidiFault by_track;
      if (fault.kind == MidiFaultKind::time_too_late &&
          !place_notes_by_track(layout, clock, programs, unused, by_track)) {
        fault = by_track;
      }
      return false;
    }
  } else if (!place_notes_by_track(layout, clock, programs, score, fault)) {
    return false;
  }
  order_notes(score.notes, score.origins);
  return true;
}

MidiScore read_midi_or_throw(std::span<const std::uint8_t> bytes, const RenderSettings& settings,
                             const char* function, const std::string& name) {
  MidiScore score;
  MidiFault fault;
  if (!read_midi(bytes, settings, score, fault)) {
    throw_fault(function, fault, name);
  }
  return score;
}

}  // namespace

}  // namespace melody::detail

namespace melody {

MidiScore read_midi_bytes(const std::vector<std::uint8_t>& bytes, const std::string& name,
                          const RenderSettings& settings) {
  detail::check_settings(settings, "read_midi_bytes");
  return detail::read_midi_or_throw(bytes, settings, "read_midi_bytes", name);
}

MidiScore read_midi_bytes(const std::vector<std::uint8_t>& bytes, const std::string& name,
                          SampleRate rate) {
  return read_midi_bytes(bytes, name, detail::settings_of(rate));
}

MidiScore read_midi_bytes(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  return read_midi_bytes(bytes, name, SampleRate{});
}

std::variant<MidiScore, MidiFileFault> try_read_midi_bytes(const std::vector<std::uint8_t>& bytes,
                                                           const RenderSettings& settings) {
  detail::check_settings(settings, "try_read_midi_bytes");
  MidiScore score;
  detail::MidiFault fault;
  if (!detail::read_midi(bytes, settings, score, fault)) {
    return MidiFileFault{detail::describe_midi_fault(fault), fault.offset};
  }
  return score;
}

std::variant<MidiScore, MidiFileFault> try_read_midi_bytes(const std::vector<std::uint8_t>& bytes,
                                                           SampleRate rate) {
  return try_read_midi_bytes(bytes, detail::settings_of(rate));
}

std::variant<MidiScore, MidiFileFault> try_read_midi_bytes(const std::vector<std::uint8_t>& bytes) {
  return try_read_midi_bytes(bytes, SampleRate{});
}

MidiScore read_midi_file(std::string path) { return read_midi_file(std::move(path), SampleRate{}); }

MidiScore read_midi_file(std::string path, SampleRate rate) {
  return read_midi_file(std::move(path), detail::settings_of(rate));
}

MidiScore read_midi_file(std::string path, const RenderSettings& settings) {
  detail::check_settings(settings, "read_midi_file");
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) {
    throw std::runtime_error("read_midi_file: cannot open \"" + path + "\"");
  }
  // One byte past the limit is enough to tell a file that is too large.
  std::vector<std::uint8_t> bytes;
  while (file && bytes.size() <= max_midi_file_bytes) {
    const std::size_t kept = bytes.size();
    bytes.resize(kept + detail::file_read_block);
    file.read(reinterpret_cast<char*>(bytes.data() + kept),
              static_cast<std::streamsize>(detail::file_read_block));
    bytes.resize(kept + static_cast<std::size_t>(file.gcount()));
  }
  if (file.bad() || (file.fail() && !file.eof())) {
    throw std::runtime_error("read_midi_file: I/O error reading \"" + path + "\"");
  }
  return detail::read_midi_or_throw(bytes, settings, "read_midi_file", path);
}

}  // namespace melody
