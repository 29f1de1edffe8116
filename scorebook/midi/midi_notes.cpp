#include "midi/midi_notes.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>  // std::iota

namespace melody::detail {

namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t channel_keys = 16 * 128;
constexpr std::uint8_t percussion_channel = 9;
constexpr std::uint8_t lowest_key = 12;  // C at height 0
constexpr auto highest_key = static_cast<std::uint8_t>(lowest_key + 12 * max_note_height + 11);
constexpr std::int64_t still_sounding = -1;

// Channel 2, key 60 gives 2 * 128 + 60 = 316; channel 15, key 127 gives 2047, the last queue.
std::uint16_t slot_of(const TrackEvent& event) {
  return static_cast<std::uint16_t>(event.channel * 128 + event.key);
}

bool has_pitch(const TrackEvent& event) {
  return event.channel != percussion_channel && event.key >= lowest_key && event.key <= highest_key;
}

void count_dropped(const TrackEvent& event, MidiScore& score) {
  if (event.channel == percussion_channel) {
    ++score.dropped_percussion;
  } else {
    ++score.dropped_out_of_range;
  }
}

PlacedNote note_from(const TrackEvent& event, std::int64_t start) {
  PlacedNote note;
  note.start = start;
  note.length = still_sounding;
  note.note = static_cast<Note>(event.key % 12);
  note.height = static_cast<std::uint8_t>(event.key / 12 - 1);
  note.gain = velocity_gain(event.velocity);
  return note;
}

// score.notes from `track_first` on are the notes of this track so far.
void start_note(const TrackEvent& event, std::int64_t start, const TrackSource& source,
                SoundingNotes& sounding, MidiScore& score, std::size_t track_first) {
  std::vector<PlacedNote>& notes = score.notes;
  const auto index = static_cast<std::uint32_t>(notes.size() - track_first);
  const std::uint16_t slot = slot_of(event);
  sounding.next.push_back(none);
  sounding.slot.push_back(slot);
  notes.push_back(note_from(event, start));
  score.origins.push_back(NoteOrigin{source.track, event.channel,
                                     program_at(*source.programs, event.channel, event.tick),
                                     event.key, event.velocity, still_sounding});
  if (sounding.first[slot] == none) {
    sounding.first[slot] = index;
  } else {
    sounding.next[sounding.last[slot]] = index;
  }
  sounding.last[slot] = index;
}

// The track index of the earliest sounding note of the event's channel and
// key, taken off its queue; `none` when no such note sounds.
std::uint32_t end_note(const TrackEvent& event, SoundingNotes& sounding) {
  const std::uint16_t slot = slot_of(event);
  const std::uint32_t index = sounding.first[slot];
  // With notes 3 and 5 queued on one key, the first call returns 3 and makes 5 the head; the
  // second returns 5 and leaves `none`, an empty queue.
  if (index != none) {
    sounding.first[slot] = sounding.next[index];
  }
  return index;
}

void finish_track(std::int64_t end, MidiScore& score, std::size_t track_first) {
  std::vector<PlacedNote>& notes = score.notes;
  std::vector<NoteOrigin>& origins = score.origins;
  assert(origins.size() == notes.size());
  // Notes of no samples go, their origins with them, the rest kept in order.
  std::size_t kept = track_first;
  for (std::size_t i = track_first; i < notes.size(); ++i) {
    if (notes[i].length == still_sounding) {
      notes[i].length = end - notes[i].start;
      origins[i].release = end;
    }
    if (notes[i].length != 0) {
      notes[kept] = notes[i];
      origins[kept] = origins[i];
      ++kept;
    }
  }
  notes.resize(kept);
  origins.resize(kept);
}

// Whether the event places, ends or times no note here: the tempo (read
// before), what is counted as ignored, and the end of a note never placed.
bool places_nothing(const TrackEvent& event) {
  switch (event.kind) {
    case TrackEventKind::note_off:
      return !has_pitch(event);
    case TrackEventKind::note_on:
    case TrackEventKind::end_of_track:
      return false;
    default:
      return true;
  }
}

bool place_event(const TrackEvent& event, const MidiClock& clock, const TrackSource& source,
                 SoundingNotes& sounding, MidiScore& score, std::size_t track_first,
                 MidiFault& fault) {
  std::int64_t sample = 0;
  if (event.kind == TrackEventKind::note_on && !has_pitch(event)) {
    count_dropped(event, score);
    return true;
  }
  if (places_nothing(event)) {
    return true;
  }
  if (!tick_to_sample(clock, event.tick, sample)) {
    return record_fault(fault, MidiFaultKind::time_too_late, event.offset);
  }
  if (event.kind == TrackEventKind::note_on) {
    start_note(event, sample, source, sounding, score, track_first);
  } else if (event.kind == TrackEventKind::note_off) {
    const std::uint32_t index = end_note(event, sounding);
    if (index != none) {
      PlacedNote& note = score.notes[track_first + index];
      note.length = sample - note.start;
      score.origins[track_first + index].release = sample;
    }
  } else {
    finish_track(sample, score, track_first);
    score.length = std::max(score.length, sample);
  }
  return true;
}

}  // namespace

bool place_track_notes(TrackReader reader, const MidiClock& clock, const TrackSource& source,
                       SoundingNotes& sounding, MidiScore& score, MidiFault& fault) {
  // Empty the queues that the previous track used, not all 2048 of them.
  if (sounding.first.size() != channel_keys) {
    sounding.first.assign(channel_keys, none);
    sounding.last.assign(channel_keys, none);
  }
  for (const std::uint16_t slot : sounding.slot) {
    sounding.first[slot] = none;
  }
  sounding.next.clear();
  sounding.slot.clear();
  const std::size_t track_first = score.notes.size();
  TrackEvent event;
  do {
    if (!next_track_event(reader, event, fault) ||
        !place_event(event, clock, source, sounding, score, track_first, fault)) {
      return false;
    }
  } while (event.kind != TrackEventKind::end_of_track);
  return true;
}

void order_notes(std::vector<PlacedNote>& notes, std::vector<NoteOrigin>& origins) {
  assert(origins.size() == notes.size());
  // Notes come track by track, or in time order across tracks; by (start,
  // track, index) either way gives the order of start, track and position.
  const auto before = [&notes, &origins](std::size_t a, std::size_t b) {
    if (notes[a].start != notes[b].start) {
      return notes[a].start < notes[b].start;
    }
    return origins[a].track != origins[b].track ? origins[a].track < origins[b].track : a < b;
  };
  std::size_t sorted_up_to = 1;
  while (sorted_up_to < notes.size() && before(sorted_up_to - 1, sorted_up_to)) {
    ++sorted_up_to;
  }
  if (sorted_up_to >= notes.size()) {
    return;  // one track, or tracks that follow one another
  }
  // Sorting indices keeps equal starts of a track in place without the
  // spare buffer a stable sort may ask for and silently do without.
  std::vector<std::uint32_t> order(notes.size());
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  std::sort(order.begin(), order.end(),
            [&before](std::uint32_t a, std::uint32_t b) { return before(a, b); });
  std::vector<PlacedNote> sorted;
  std::vector<NoteOrigin> sorted_origins;
  sorted.reserve(notes.size());
  sorted_origins.reserve(notes.size());
  for (const std::uint32_t index : order) {
    sorted.push_back(notes[index]);
    sorted_origins.push_back(origins[index]);
  }
  notes.swap(sorted);
  origins.swap(sorted_origins);
}

}  // namespace melody::detail
