#include <cassert>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "melody.h"
#include "synthesis/pitch.h"
#include "synthesis/sample_rate.h"

namespace melody::detail {

namespace {

constexpr std::int32_t max_score_height = 8;

// A step this long breaks the WAV limit on its own at `rate`; the bound
// also keeps the conversion to float in range.
double max_event_seconds(SampleRate rate) {
  return static_cast<double>(max_wav_samples) / rate.hz + 1.0;
}

[[noreturn]] void throw_too_long() {
  throw std::length_error("schedule_score: the score is longer than a WAV file holds");
}

// The samples of an event: create_note's count for the duration in seconds
// rounded to single precision, as a host passing that duration to
// create_note gets.
std::int64_t event_samples(std::int32_t duration, double unit_seconds, SampleRate rate) {
  const double wanted = static_cast<double>(duration) * unit_seconds;
  if (!(wanted <= max_event_seconds(rate))) {
    throw_too_long();
  }
  const std::int32_t count = note_sample_count(static_cast<float>(wanted), rate);
  if (count < 0) {
    throw_too_long();
  }
  return count;
}

constexpr std::int32_t max_velocity = 127;

// A loudness gives every pitch velocity / 127, as a MIDI note-on does;
// without one a chord of k shares 1 among its members.
float event_gain(const ScoreEvent& event) {
  if (event.velocity > 0) {
    return static_cast<float>(event.velocity) / 127.0F;
  }
  const std::size_t members = event.pitches.size();
  return members > 1 ? 1.0F / static_cast<float>(members) : 1.0F;
}

void check_event(const ScoreEvent& event) {
  if (event.duration < 1) {
    throw std::invalid_argument("schedule_score: duration must be positive, got " +
                                std::to_string(event.duration));
  }
  if (event.velocity < 0 || event.velocity > max_velocity) {
    throw std::invalid_argument("schedule_score: velocity " + std::to_string(event.velocity) +
                                " out of range [0, 127]");
  }
  for (const Pitch& pitch : event.pitches) {
    if (!is_valid_note(pitch.note)) {
      throw std::invalid_argument("schedule_score: invalid note " +
                                  std::to_string(static_cast<std::int32_t>(pitch.note)));
    }
    if (pitch.height < 0 || pitch.height > max_score_height) {
      throw std::invalid_argument("schedule_score: height " + std::to_string(pitch.height) +
                                  " out of range [0, 8]");
    }
  }
}

}  // namespace

}  // namespace melody::detail

namespace melody {

Schedule schedule_score(const std::vector<ScoreEvent>& events, double unit_seconds,
                        SampleRate rate) {
  detail::check_sample_rate(rate, "schedule_score");
  if (!(unit_seconds >= 0.0)) {
    throw std::invalid_argument("schedule_score: the step must be 0 seconds or more");
  }
  Schedule schedule;
  std::int64_t start = 0;
  for (const ScoreEvent& event : events) {
    detail::check_event(event);
    const std::int64_t length = detail::event_samples(event.duration, unit_seconds, rate);
    assert(length >= 0 && length < (std::int64_t{1} << 31));  // a note's sample count
    const float gain = detail::event_gain(event);
    for (const Pitch& pitch : event.pitches) {
      schedule.notes.push_back(
          {start, length, pitch.note, static_cast<std::uint8_t>(pitch.height), gain});
    }
    start += length;  // a rest only moves the start
    if (start > max_wav_samples) {
      detail::throw_too_long();
    }
  }
  schedule.length = start;
  return schedule;
}

Schedule schedule_score(const std::vector<ScoreEvent>& events, double unit_seconds) {
  return schedule_score(events, unit_seconds, SampleRate{});
}

}  // namespace melody
