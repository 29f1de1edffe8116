/*
 * Gathers program changes by channel and finds the one in force at a tick by binary search.
 * note_channel_event must see all events first, then order_program_changes sorts, and only then
 * does program_at give right answers.
 */
#include "midi/midi_programs.h"

#include <algorithm>
#include <cassert>
#include <iterator>  // std::prev

namespace melody::detail {

void note_channel_event(const TrackEvent& event, ChannelPrograms& programs,
                        IgnoredMidiEvents& ignored) {
  assert(event.channel < 16 && event.key < 128);
  switch (event.kind) {
    case TrackEventKind::program_change:
      // The program number arrives in the event's key.
      programs.changes[event.channel].push_back(ProgramChange{event.tick, event.key});
      break;
    case TrackEventKind::control_change:
      ++ignored.control_changes[event.key];
      break;
    case TrackEventKind::pitch_bend:
      ++ignored.pitch_bends;
      break;
    default:
      break;
  }
}

void order_program_changes(ChannelPrograms& programs, IgnoredMidiEvents& ignored) {
  for (std::vector<ProgramChange>& changes : programs.changes) {
    std::stable_sort(
        changes.begin(), changes.end(),
        [](const ProgramChange& a, const ProgramChange& b) { return a.tick < b.tick; });
    // Three changes on a channel add two; the test keeps size() - 1 from wrapping on an empty
    // list.
    if (!changes.empty()) {
      ignored.program_changes += static_cast<std::int64_t>(changes.size() - 1);
    }
  }
}

std::uint8_t program_at(const ChannelPrograms& programs, std::uint8_t channel, std::uint64_t tick) {
  assert(channel < 16);
  const std::vector<ProgramChange>& changes = programs.changes[channel];
  // Finds the first change after `tick`. With changes at 0, 480 and 480, tick 480 passes all three
  // and takes the last one read.
  const auto after = std::upper_bound(
      changes.begin(), changes.end(), tick,
      [](std::uint64_t at, const ProgramChange& change) { return at < change.tick; });
  return after == changes.begin() ? std::uint8_t{0} : std::prev(after)->program;
}

}  // namespace melody::detail
