/*
 * Keeps each note's state from note-on to sustained end, writing straight into the score's notes
 * and origins; lives_ runs parallel to both, so one index names a note in all three. A released
 * note leaves its key's queue and either ends or waits in the pedal's lists until the pedal lifts,
 * the key is struck again or its track ends. finish() renumbers the score but not lives_, so it
 * must come last.
 */
#include "midi/played_notes.h"

#include <cassert>
#include <limits>

namespace melody::detail {

namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t not_yet = -1;

std::size_t slot_of(std::uint8_t channel, std::uint8_t key) {
  return std::size_t{channel} * 128 + key;
}

// The slot is below 16 x 128 = 2048, so it fits the low 11 bits: track 1, channel 2, key 60 gives
// 2048 + 316 = 2364.
std::uint64_t held_key(std::uint32_t track, std::uint8_t channel, std::uint8_t key) {
  return (std::uint64_t{track} << 11) | slot_of(channel, key);
}

}  // namespace

PlayedNotes::PlayedNotes(MidiScore& score, std::size_t tracks)
    : score_(score), track_notes_(tracks) {}

void PlayedNotes::start(const PlacedNote& note, const NoteOrigin& origin) {
  assert(origin.channel < 16 && origin.key < 128 && origin.track < track_notes_.size());
  std::vector<std::uint32_t>& struck_again =
      pedal_held_by_key_[slot_of(origin.channel, origin.key)];
  // These notes stay listed in pedal_held_; a later end() finds them ended and does nothing.
  for (const std::uint32_t held : struck_again) {
    end(held, note.start);
  }
  struck_again.clear();

  const auto index = static_cast<std::uint32_t>(score_.notes.size());
  score_.notes.push_back(note);
  score_.notes.back().length = not_yet;
  score_.origins.push_back(origin);
  score_.origins.back().release = not_yet;
  lives_.push_back(Life{none, false});
  track_notes_[origin.track].push_back(index);
  ++sounding_[origin.channel];

  const auto [queue, added] =
      held_.try_emplace(held_key(origin.track, origin.channel, origin.key), Queue{index, index});
  if (!added) {
    // An emptied queue keeps its map entry with a stale `last`, so `first` has to be tested before
    // `last` is followed.
    if (queue->second.first == none) {
      queue->second.first = index;
    } else {
      lives_[queue->second.last].next_held = index;
    }
    queue->second.last = index;
  }
}

void PlayedNotes::release(std::uint32_t track, std::uint8_t channel, std::uint8_t key,
                          std::int64_t sample, bool pedal_down) {
  const auto queue = held_.find(held_key(track, channel, key));
  if (queue == held_.end() || queue->second.first == none) {
    return;
  }
  const std::uint32_t index = queue->second.first;
  // With notes 4 and 7 held, the first release takes 4 and leaves 7 in front; the second stores
  // none, which empties the queue.
  queue->second.first = lives_[index].next_held;
  score_.origins[index].release = sample;
  if (pedal_down) {
    pedal_held_by_key_[slot_of(channel, key)].push_back(index);
    pedal_held_[channel].push_back(index);
  } else {
    end(index, sample);
  }
}

void PlayedNotes::lift_pedal(std::uint8_t channel, std::int64_t sample) {
  for (const std::uint32_t held : pedal_held_[channel]) {
    end(held, sample);
    pedal_held_by_key_[slot_of(channel, score_.origins[held].key)].clear();
  }
  pedal_held_[channel].clear();
}

void PlayedNotes::end_track(std::uint32_t track, std::int64_t sample) {
  for (const std::uint32_t index : track_notes_[track]) {
    // A note only the pedal still holds keeps its earlier release sample.
    if (score_.origins[index].release == not_yet) {
      score_.origins[index].release = sample;
    }
    end(index, sample);
  }
  track_notes_[track] = std::vector<std::uint32_t>();
}

void PlayedNotes::end(std::uint32_t note, std::int64_t sample) {
  // Several lists can name one note; the first end fixes its length and lowers the channel's count
  // just once.
  if (lives_[note].ended) {
    return;
  }
  lives_[note].ended = true;
  score_.notes[note].length = sample - score_.notes[note].start;
  --sounding_[score_.origins[note].channel];
}

void PlayedNotes::finish() {
  std::vector<PlacedNote>& notes = score_.notes;
  std::vector<NoteOrigin>& origins = score_.origins;
  // `kept` never passes `i`, so no unread note is overwritten.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    assert(lives_[i].ended);
    // A drum sounds its key's whole sound, however soon its key is let go.
    if (notes[i].length != 0 || notes[i].timbre == drum_kit_timbre) {
      notes[kept] = notes[i];
      origins[kept] = origins[i];
      ++kept;
    }
  }
  notes.resize(kept);
  origins.resize(kept);
}

}  // namespace melody::detail
