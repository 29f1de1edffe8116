#include "midi/midi_timing.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "melody.h"

namespace melody::detail {

namespace {

constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t microseconds_per_second = 1000000;
constexpr std::uint64_t lowest_rate = min_sample_rate;

// Time past every WAV file: the smallest multiplier (the lowest rate) over
// the largest divisor (ticks per quarter 32767) still puts a saturated time
// beyond max_wav_samples, so saturating never hides a time that fits.
static_assert(saturated / (32767 * microseconds_per_second) > max_wav_samples / lowest_rate);

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > saturated - a ? saturated : a + b;
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > saturated / a ? saturated : a * b;
}

std::uint64_t time_at(const TempoPoint& point, std::uint64_t tick) {
  return saturating_add(point.time, saturating_multiply(tick - point.tick, point.tempo));
}

void set_smpte_scale(const MidiDivision& division, std::uint64_t rate, MidiClock& clock) {
  // 29 stands for drop-frame time, 30000/1001 frames a second.
  const bool drop_frame = division.frames_per_second == 29;
  clock.multiplier = drop_frame ? rate * 1001 : rate;
  clock.divisor =
      (drop_frame ? 30000 : division.frames_per_second) * std::uint64_t{division.ticks_per_frame};
}

}  // namespace

MidiClock make_midi_clock(const MidiDivision& division, std::vector<TempoChange> changes,
                          std::uint64_t rate) {
  MidiClock clock;
  if (division.smpte) {
    set_smpte_scale(division, rate, clock);
    clock.points.push_back(TempoPoint{0, 0, 1});
    return clock;
  }
  clock.multiplier = rate;
  clock.divisor = division.ticks_per_quarter * microseconds_per_second;
  std::sort(changes.begin(), changes.end(), [](const TempoChange& a, const TempoChange& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.sequence < b.sequence;
  });
  clock.points.push_back(TempoPoint{0, 0, default_tempo});
  for (const TempoChange& change : changes) {
    TempoPoint& last = clock.points.back();
    if (change.tick == last.tick) {
      last.tempo = change.tempo;
    } else {
      clock.points.push_back(TempoPoint{change.tick, time_at(last, change.tick), change.tempo});
    }
  }
  return clock;
}

bool tick_to_sample(const MidiClock& clock, std::uint64_t tick, std::int64_t& sample) {
  const auto after = std::upper_bound(
      clock.points.begin(), clock.points.end(), tick,
      [](std::uint64_t value, const TempoPoint& point) { return value < point.tick; });
  const std::uint64_t time = time_at(*std::prev(after), tick);
  // floor(time x multiplier / divisor) without forming time x multiplier:
  // with time = whole x divisor + part, it is whole x multiplier +
  // floor(part x multiplier / divisor), and part x multiplier stays below
  // 2^53 at every rate (192000 x 32767 x 10^6 at the most).
  const std::uint64_t whole = time / clock.divisor;
  const std::uint64_t part = time % clock.divisor;
  const auto limit = static_cast<std::uint64_t>(max_wav_samples);
  if (whole > limit / clock.multiplier) {
    return false;
  }
  const std::uint64_t result = whole * clock.multiplier + part * clock.multiplier / clock.divisor;
  if (result > limit) {
    return false;
  }
  sample = static_cast<std::int64_t>(result);
  return true;
}

}  // namespace melody::detail
