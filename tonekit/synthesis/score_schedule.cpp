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
// create_note gets; -1 for one too long for any WAV file.
std::int64_t event_samples(std::int32_t duration, double unit_seconds, SampleRate rate) {
  const double wanted = static_cast<double>(duration) * unit_seconds;
  if (!(wanted <= max_event_seconds(rate))) {
    return -1;
  }
  return note_sample_count(static_cast<float>(wanted), rate);
}

void check_step(double unit_seconds, SampleRate rate) {
  check_sample_rate(rate, "schedule_score");
  if (!(unit_seconds >= 0.0)) {
    throw std::invalid_argument("schedule_score: the step must be 0 seconds or more");
  }
}

// A loudness gives every pitch velocity / 127, as a MIDI note-on does;
// without one a chord of k shares 1 among its members.
float event_gain(const ScoreEvent& event) {
  if (event.velocity > 0) {
    return velocity_gain(event.velocity);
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
                                " out of range [0, " + std::to_string(max_velocity) + "]");
  }
  if (event.timbre > drum_kit_timbre) {
    throw std::invalid_argument("schedule_score: timbre " + std::to_string(event.timbre) +
                                " out of range [0, " + std::to_string(drum_kit_timbre) + "]");
  }
  for (const Pitch& pitch : event.pitches) {
    if (!is_valid_note(pitch.note)) {
      throw std::invalid_argument("schedule_score: invalid note " +
                                  std::to_string(static_cast<std::int32_t>(pitch.note)));
    }
    if (pitch.height < 0 || pitch.height > max_note_height) {
      throw std::invalid_argument("schedule_score: height " + std::to_string(pitch.height) +
                                  " out of range [0, " + std::to_string(max_note_height) + "]");
    }
  }
}

}  // namespace

}  // namespace melody::detail

namespace melody {

ScoreScheduler::ScoreScheduler(double unit_seconds, SampleRate rate)
    : unit_seconds_(unit_seconds), rate_(rate) {
  detail::check_step(unit_seconds, rate);
}

bool ScoreScheduler::add(const ScoreEvent& event, std::vector<PlacedNote>& notes) {
  detail::check_event(event);
  const std::int64_t length = detail::event_samples(event.duration, unit_seconds_, rate_);
  // Each event is below 2^31 samples, so the sum cannot overflow.
  if (length < 0 || length > max_wav_samples - length_) {
    return false;
  }
  assert(length < (std::int64_t{1} << 31));  // a note's sample count
  const float gain = detail::event_gain(event);
  for (const Pitch& pitch : event.pitches) {
    PlacedNote& note = notes.emplace_back();
    note.start = length_;
    note.length = length;
    note.note = pitch.note;
    note.height = static_cast<std::uint8_t>(pitch.height);
    note.gain = gain;
    note.timbre = event.timbre;
  }
  length_ += length;  // a rest only moves the start
  return true;
}

Schedule schedule_score(const std::vector<ScoreEvent>& events, double unit_seconds,
                        SampleRate rate) {
  ScoreScheduler scheduler(unit_seconds, rate);
  Schedule schedule;
  for (const ScoreEvent& event : events) {
    if (!scheduler.add(event, schedule.notes)) {
      detail::throw_too_long();
    }
  }
  schedule.length = scheduler.length();
  return schedule;
}

Schedule schedule_score(const std::vector<ScoreEvent>& events, double unit_seconds) {
  return schedule_score(events, unit_seconds, SampleRate{});
}

}  // namespace melody
