/*
 * Plays the merged events of all tracks against one set of sixteen channel states, so a controller
 * or bend read from one track shapes the notes another track starts later. play_event sorts each
 * event by kind, turns its tick into a sample where a time is needed, and passes note starts,
 * releases, pedal lifts and track ends to PlayedNotes, which is built on the score. A false from
 * any step ends the reading with the fault set.
 */
#include "midi/midi_performance.h"

#include <algorithm>
#include <array>

#include "midi/channel_state.h"
#include "midi/midi_keys.h"
#include "midi/played_notes.h"
#include "midi/track_merge.h"

namespace melody::detail {

namespace {

constexpr std::uint8_t percussion_channel = 9;
constexpr std::uint8_t lowest_drum_key = 12;    // C at height 0
constexpr std::uint8_t highest_drum_key = 119;  // B at height 8

// Holds references to the clock, programs and score, so it must not outlive the arguments of
// place_played_notes.
struct Performance {
  const MidiClock& clock;
  const ChannelPrograms& programs;
  std::int32_t rate;
  bool instruments;
  MidiScore& score;
  PlayedNotes played;
  std::array<ChannelState, 16> channels{};
};

// Leaves `sample` unchanged when the tick lies past max_wav_samples, and names the event's own
// byte in the fault.
bool sample_of(const TrackEvent& event, const MidiClock& clock, std::int64_t& sample,
               MidiFault& fault) {
  return tick_to_sample(clock, event.tick, sample) ||
         record_fault(fault, MidiFaultKind::time_too_late, event.offset);
}

bool is_drum(const TrackEvent& event, const Performance& performance) {
  return performance.instruments && event.channel == percussion_channel;
}

// A drum is its key's sound: no bend, and its note and height name the key.
bool start_drum(const TrackEvent& event, std::uint32_t track, Performance& performance,
                MidiFault& fault) {
  // Tested before the time is worked out, so a key that is dropped cannot raise time_too_late.
  if (event.key < lowest_drum_key || event.key > highest_drum_key) {
    ++performance.score.dropped_out_of_range;
    return true;
  }
  PlacedNote note;
  if (!sample_of(event, performance.clock, note.start, fault)) {
    return false;
  }
  const ChannelState& state = performance.channels[event.channel];
  // Key 60 gives note 0 at height 4; the lower key bound keeps key / 12 - 1 from falling below
  // zero before the cast.
  note.note = static_cast<Note>(event.key % 12);
  note.height = static_cast<std::uint8_t>(event.key / 12 - 1);
  note.gain = played_gain(state, event.velocity);
  note.pan = played_pan(state);
  note.timbre = drum_kit_timbre;
  // The last field is the release, not known at the note-on, so it starts at 0.
  const NoteOrigin origin{
      track,     event.channel,  program_at(performance.programs, event.channel, event.tick),
      event.key, event.velocity, 0};
  performance.played.start(note, origin);
  return true;
}

bool start_note(const TrackEvent& event, std::uint32_t track, Performance& performance,
                MidiFault& fault) {
  MidiScore& score = performance.score;
  if (is_drum(event, performance)) {
    return start_drum(event, track, performance, fault);
  }
  // Reached only without instruments, since is_drum has already taken this channel otherwise.
  if (event.channel == percussion_channel) {
    ++score.dropped_percussion;
    return true;
  }
  if (key_above_nyquist(event.key, performance.rate)) {
    ++score.dropped_above_nyquist;
    return true;
  }
  PlacedNote note;
  if (!sample_of(event, performance.clock, note.start, fault)) {
    return false;
  }
  const ChannelState& state = performance.channels[event.channel];
  const KeySound sound = played_key_sound(event.key);
  note.note = sound.note;
  note.height = sound.height;
  note.gain = played_gain(state, event.velocity);
  // The channel's bend as it stands at the note-on adds to the bend that the key's own sound
  // carries.
  note.bend = played_bend(state) + sound.bend;
  note.pan = played_pan(state);
  const std::uint8_t program = program_at(performance.programs, event.channel, event.tick);
  if (performance.instruments) {
    // Eight programs share a timbre: 0 to 7 give 1, 40 gives 6 and 127 gives 16.
    note.timbre = static_cast<std::uint8_t>(1 + program / 8);
  }
  const NoteOrigin origin{track, event.channel, program, event.key, event.velocity, 0};
  performance.played.start(note, origin);
  return true;
}

bool change_control(const TrackEvent& event, Performance& performance, MidiFault& fault) {
  // The controller number and value are the event's key and velocity.
  const ControlEffect effect =
      apply_control_change(performance.channels[event.channel], event.key, event.velocity);
  // Only a lifted pedal needs a time, so other control changes never fail for coming too late.
  if (effect == ControlEffect::pedal_lifted) {
    std::int64_t sample = 0;
    if (!sample_of(event, performance.clock, sample, fault)) {
      return false;
    }
    performance.played.lift_pedal(event.channel, sample);
  } else if (effect == ControlEffect::sound_changed && performance.played.sounds(event.channel)) {
    // The channel state already holds the new value for later notes; the change is counted because
    // a note of the channel is sounding now.
    ++performance.score.ignored.control_changes[event.key];
  }
  return true;
}

bool play_event(const TrackEvent& event, std::uint32_t track, Performance& performance,
                MidiFault& fault) {
  std::int64_t sample = 0;
  switch (event.kind) {
    case TrackEventKind::note_on:
      return start_note(event, track, performance, fault);
    case TrackEventKind::note_off:
      if (!sample_of(event, performance.clock, sample, fault)) {
        return false;
      }
      // The pedal lengthens no drum: its sound is its key's alone.
      performance.played.release(
          track, event.channel, event.key, sample,
          performance.channels[event.channel].pedal_down && !is_drum(event, performance));
      return true;
    case TrackEventKind::control_change:
      return change_control(event, performance, fault);
    case TrackEventKind::pitch_bend:
      // The bend's two bytes are the event's key and velocity.
      apply_pitch_bend(performance.channels[event.channel], event.key, event.velocity);
      // The bend is stored either way, but counted only when it comes during a sounding note.
      if (performance.played.sounds(event.channel)) {
        ++performance.score.ignored.pitch_bends;
      }
      return true;
    case TrackEventKind::end_of_track:
      if (!sample_of(event, performance.clock, sample, fault)) {
        return false;
      }
      performance.played.end_track(track, sample);
      // Tracks may end at different times, and the latest end sets the length.
      performance.score.length = std::max(performance.score.length, sample);
      return true;
    default:  // tempo and program changes, read before
      return true;
  }
}

}  // namespace

bool place_played_notes(const MidiLayout& layout, const MidiClock& clock,
                        const ChannelPrograms& programs, std::int32_t rate, bool instruments,
                        MidiScore& score, MidiFault& fault) {
  // collect_track_changes has already counted into score.ignored, and the loop below adds to the
  // same counters, so this must come first.
  forget_played_counts(score.ignored);
  if (instruments) {
    score.ignored.program_changes = 0;  // each note plays its channel's program
  }
  Performance performance{clock,       programs, rate,
                          instruments, score,    PlayedNotes(score, layout.tracks.size())};
  TrackMerge merge(layout.tracks);
  if (!merge.start(fault)) {
    return false;
  }
  TrackEvent event;
  std::uint32_t track = 0;
  while (!merge.empty()) {
    // The merge fills `event` and `track` before play_event reads them. On a fault the score stays
    // partly filled, and the callers of read_midi discard it.
    if (!merge.next(event, track, fault) || !play_event(event, track, performance, fault)) {
      return false;
    }
  }
  performance.played.finish();
  return true;
}

}  // namespace melody::detail
