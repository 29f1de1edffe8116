// MIDI read as it was played: the sustain pedal, each channel's volume,
// expression, bend and pan at a note's start, every key, and what is
// counted as ignored, from small files written here. A tick is 250
// samples at 48000 (96 ticks a quarter at the default tempo).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "melody.h"
#include "midi/midi_keys.h"
#include "scorebook/midi_file_builder.h"
#include "synthesis/pitch.h"

namespace melody::detail {

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing_support::Bytes;
using testing_support::control;
using testing_support::midi_file_of;
using testing_support::note_off;
using testing_support::note_on;
using testing_support::pitch_bend;
using testing_support::program;
using testing_support::TimedMessage;
using testing_support::track_bytes;

constexpr std::int64_t tick_samples = 250;

// Settings with performance on; the rate is a parameter because some tests depend on rounding to
// samples or on half the rate.
RenderSettings played_at(std::int32_t rate) {
  RenderSettings settings;
  settings.rate = SampleRate{rate};
  settings.performance = 1;
  return settings;
}

MidiScore played(const Bytes& file, std::int32_t rate = 48000) {
  return read_midi_bytes(file, "t.mid", played_at(rate));
}

// One track at 48000. `end_delta` matters to notes without a note-off, which last until the End of
// Track event.
MidiScore played(const std::vector<TimedMessage>& messages, std::uint32_t end_delta = 0) {
  return played(midi_file_of({track_bytes(messages, end_delta)}));
}

// A note's key, start, release and end, in ticks.
using Span = std::tuple<int, std::int64_t, std::int64_t, std::int64_t>;

// Release and end are kept apart: the release is when the key comes up, from the origin, and the
// end is when the sound stops, from the note's start and length. They differ when the pedal holds
// the note.
std::vector<Span> spans_of(const MidiScore& score) {
  std::vector<Span> spans;
  for (std::size_t i = 0; i < score.notes.size(); ++i) {
    const PlacedNote& note = score.notes[i];
    spans.emplace_back(score.origins[i].key, note.start / tick_samples,
                       score.origins[i].release / tick_samples,
                       (note.start + note.length) / tick_samples);
  }
  return spans;
}

const Bytes pedal_down = control(0, 64, 127);
const Bytes pedal_up = control(0, 64, 0);

struct SustainCase {
  const char* name;
  std::vector<TimedMessage> messages;
  // Ticks from the last message to the end of the track, where a note still held by key or pedal
  // stops.
  std::uint32_t end_delta;
  std::vector<Span> expected;
};

// A note released with the pedal down ends at the first of three things: the pedal's lift, a new
// note on its key, or the end of the track. A pedal pressed after the release does not bring the
// note back. When a key is struck twice before its first note-off, the note-offs pair with the
// notes in order: starts at 0 and 10 are released at 20 and 30, and both then sound until the lift
// at 50.
TEST(MidiPerformance, TheSustainPedalHoldsReleasedNotes) {
  const SustainCase cases[] = {
      {"no pedal", {{0, note_on(0, 60, 64)}, {10, note_off(0, 60)}}, 10, {{60, 0, 10, 10}}},
      {"down, released, lifted",
       {{0, pedal_down}, {0, note_on(0, 60, 64)}, {10, note_off(0, 60)}, {20, pedal_up}},
       0,
       {{60, 0, 10, 30}}},
      {"pressed while the key is held",
       {{0, note_on(0, 60, 64)}, {5, pedal_down}, {5, note_off(0, 60)}, {20, pedal_up}},
       0,
       {{60, 0, 10, 30}}},
      {"pressed after the release",
       {{0, note_on(0, 60, 64)}, {10, note_off(0, 60)}, {5, pedal_down}, {15, pedal_up}},
       0,
       {{60, 0, 10, 10}}},
      {"63 is up and 64 down, the note-off first at one tick",
       {{0, control(0, 64, 63)},
        {0, note_on(0, 60, 64)},
        {10, note_off(0, 60)},
        {0, control(0, 64, 64)},
        {10, note_on(0, 62, 64)},
        {10, note_off(0, 62)},
        {10, pedal_up}},
       0,
       {{60, 0, 10, 10}, {62, 20, 30, 40}}},
      {"struck again: it ends where the new note starts",
       {{0, pedal_down},
        {0, note_on(0, 60, 64)},
        {10, note_off(0, 60)},
        {10, note_on(0, 60, 64)},
        {10, note_off(0, 60)},
        {20, pedal_up}},
       0,
       {{60, 0, 10, 20}, {60, 20, 30, 50}}},
      {"another key struck leaves it",
       {{0, pedal_down},
        {0, note_on(0, 60, 64)},
        {10, note_off(0, 60)},
        {10, note_on(0, 62, 64)},
        {10, note_off(0, 62)},
        {20, pedal_up}},
       0,
       {{60, 0, 10, 50}, {62, 20, 30, 50}}},
      {"struck again while its key still holds it",
       {{0, pedal_down},
        {0, note_on(0, 60, 64)},
        {10, note_on(0, 60, 64)},
        {10, note_off(0, 60)},
        {10, note_off(0, 60)},
        {20, pedal_up}},
       0,
       {{60, 0, 20, 50}, {60, 10, 30, 50}}},
      {"never lifted: to the end of the track",
       {{0, pedal_down}, {0, note_on(0, 60, 64)}, {10, note_off(0, 60)}},
       30,
       {{60, 0, 10, 40}}},
      {"never released: to the end of the track",
       {{0, pedal_down}, {0, note_on(0, 60, 64)}, {10, pedal_up}},
       30,
       {{60, 0, 40, 40}}},
      {"another channel's pedal",
       {{0, control(1, 64, 127)},
        {0, note_on(0, 60, 64)},
        {10, note_off(0, 60)},
        {20, control(1, 64, 0)}},
       0,
       {{60, 0, 10, 10}}},
      {"pressed twice, lifted once, pressed again at the lift",
       {{0, pedal_down},
        {0, control(0, 64, 100)},
        {0, note_on(0, 60, 64)},
        {10, note_off(0, 60)},
        {10, pedal_up},
        {0, pedal_down},
        {0, note_on(0, 62, 64)},
        {10, note_off(0, 62)},
        {10, pedal_up}},
       0,
       {{60, 0, 10, 20}, {62, 20, 30, 40}}},
      {"a note of no samples lasts until the pedal is lifted",
       {{0, pedal_down}, {0, note_on(0, 60, 64)}, {0, note_off(0, 60)}, {10, pedal_up}},
       0,
       {{60, 0, 0, 10}}},
      {"released and lifted at its start: left out",
       {{0, pedal_down},
        {0, note_on(0, 60, 64)},
        {0, note_off(0, 60)},
        {0, pedal_up},
        {0, note_on(0, 62, 64)}},
       10,
       {{62, 0, 10, 10}}},
      {"a velocity 0 note-on releases",
       {{0, pedal_down}, {0, note_on(0, 60, 64)}, {10, note_on(0, 60, 0)}, {10, pedal_up}},
       0,
       {{60, 0, 10, 20}}},
  };
  for (const SustainCase& sustain : cases) {
    const Bytes file = midi_file_of({track_bytes(sustain.messages, sustain.end_delta)});
    EXPECT_THAT(spans_of(played(file)), ElementsAreArray(sustain.expected)) << sustain.name;
    // Without the switch each note ends at its release, or is left out
    // where that is its start.
    std::vector<Span> released;
    // The expected spans with the pedal's part cut off: {60, 0, 10, 30} becomes {60, 0, 10, 10},
    // and {60, 0, 0, 10}, which sounded through the pedal alone, disappears.
    for (const auto& [key, start, release, end] : sustain.expected) {
      if (release != start) {
        released.emplace_back(key, start, release, release);
      }
    }
    EXPECT_THAT(spans_of(read_midi_bytes(file, "t.mid", SampleRate{48000})),
                ElementsAreArray(released))
        << sustain.name;
  }
}

// The pedal of a channel holds that channel's notes of every track; a key
// released pairs with a note of its own track, and a track's end ends its
// notes whatever the pedal does.
TEST(MidiPerformance, ThePedalOfOneTrackHoldsTheNotesOfEvery) {
  // This track has no notes; its pedal on channel 0 is down from tick 0 to 100.
  const Bytes conductor = track_bytes({{0, pedal_down}, {100, pedal_up}});
  // Key 64 sounds from 20, is released at 60 and held to the lift at 100, before this track ends
  // at 120.
  const Bytes first = track_bytes({{0, note_on(0, 60, 64)},
                                   {10, note_off(0, 60)},
                                   {10, note_on(0, 64, 64)},
                                   {40, note_off(0, 64)}},
                                  60);
  // The note-off for key 64 falls at 25, while track 1's key 64 sounds, and must not release it.
  // Key 60 struck here at 30 cuts off track 1's held 60, and the end of this track at 50 stops its
  // own 62 and 60 though the pedal is still down.
  const Bytes second = track_bytes({{0, note_on(0, 62, 64)},
                                    {10, note_off(0, 62)},
                                    {15, note_off(0, 64)},  // no note of this track: nothing
                                    {5, note_on(0, 60, 64)},
                                    {10, note_off(0, 60)}},
                                   10);
  const MidiScore score = played(midi_file_of({conductor, first, second}));
  EXPECT_THAT(spans_of(score), ElementsAre(Span{60, 0, 10, 30}, Span{62, 0, 10, 50},
                                           Span{64, 20, 60, 100}, Span{60, 30, 40, 50}));
  std::vector<std::uint32_t> tracks;
  for (const NoteOrigin& origin : score.origins) {
    tracks.push_back(origin.track);
  }
  // In order of start, with the conductor as track 0: the notes begin at 0, 0, 20 and 30.
  EXPECT_THAT(tracks, ElementsAre(1U, 2U, 1U, 2U));
  // The score lasts to the end of the longest track, not to the last note's end at 100.
  EXPECT_EQ(score.length, 120 * tick_samples);
}

// Events of one tick are taken by track, then by position in the track.
TEST(MidiPerformance, EventsOfOneTickComeInTrackOrder) {
  // The note-off and the pedal press share tick 10, so the order of the tracks decides whether the
  // release finds the pedal up or down. With the notes first the note ends at 10; with the pedal
  // first it is held to the lift at 50. The 60 ticks after the note-off keep the track's end, at
  // 70, from cutting it short.
  const Bytes note = track_bytes({{0, note_on(0, 60, 64)}, {10, note_off(0, 60)}}, 60);
  const Bytes pedal = track_bytes({{10, pedal_down}, {40, pedal_up}});
  EXPECT_THAT(spans_of(played(midi_file_of({note, pedal}))), ElementsAre(Span{60, 0, 10, 10}));
  EXPECT_THAT(spans_of(played(midi_file_of({pedal, note}))), ElementsAre(Span{60, 0, 10, 50}));
}

// Notes that start on one sample are ordered by track, then by position,
// though their ticks differ: at 8000 and 32767 ticks a quarter, ticks 0
// to 8 all fall on sample 0.
TEST(MidiPerformance, OrdersByStartThenTrackThenPosition) {
  // At 8000 a quarter note is 4000 samples, so tick 5 is 5 * 4000 / 32767 = 0.61 of a sample,
  // rounded down to 0. Track 0's notes at tick 5 thus tie with track 1's at tick 0, which sorting
  // by tick would put first.
  const Bytes first = track_bytes({{5, note_on(0, 62, 64)}, {0, note_on(0, 64, 64)}}, 1000);
  const Bytes second = track_bytes({{0, note_on(1, 60, 64)}}, 1000);
  const Bytes file = midi_file_of({first, second}, 32767);
  const MidiScore score = played(file, 8000);
  std::vector<int> keys;
  for (const NoteOrigin& origin : score.origins) {
    keys.push_back(origin.key);
  }
  EXPECT_THAT(keys, ElementsAre(62, 64, 60));
  // Starts are in rising order, so the last at sample 0 puts the two before it there as well.
  EXPECT_EQ(score.notes[2].start, 0);
}

// Both readings refuse a file with an event too late for a WAV file in the
// same words, naming the same byte: here the first in track order, though
// track 1's note comes first in time. A tick lasts 0xFFFFFF microseconds.
TEST(MidiPerformance, RefusesWhatTheReadingWithoutTheSwitchRefuses) {
  // Set tempo at its longest quarter note, 16.777215 seconds. With one tick a quarter, tick 4000
  // is about 67109 seconds in and tick 5000 about 83886.
  const Bytes tempo{0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF};
  const Bytes late = track_bytes({{0, tempo}, {5000, note_on(0, 60, 64)}});
  const Bytes later = track_bytes({{4000, note_on(0, 62, 64)}});
  const Bytes file = midi_file_of({late, later}, 1);
  const auto plain = try_read_midi_bytes(file, SampleRate{44100});
  const auto as_played = try_read_midi_bytes(file, played_at(44100));
  // The std::get calls below throw if a reading holds something other than a fault, so both are
  // checked first.
  ASSERT_TRUE(std::holds_alternative<MidiFileFault>(plain));
  ASSERT_TRUE(std::holds_alternative<MidiFileFault>(as_played));
  EXPECT_EQ(std::get<MidiFileFault>(as_played).reason, "event later than a WAV file lasts");
  EXPECT_EQ(std::get<MidiFileFault>(as_played).offset, std::get<MidiFileFault>(plain).offset);
  // 22 is the 14 bytes of the file header and the 8 of the first track's header, so the bound is
  // where track 0's data ends.
  EXPECT_LT(std::get<MidiFileFault>(plain).offset, 22 + late.size());  // in track 0
}

struct GainCase {
  int volume;      // -1: none set
  int expression;  // -1: none set
  int velocity;
  float gain;
};

// Each factor is its value / 127: volume 6, expression 94 and velocity 1 give 6 * 94 / (127 * 127
// * 127) = 564 / 2048383, about 0.000275. With no controller sent the volume counts as 100, so
// even velocity 127 reaches 100 / 127 and not 1.
TEST(MidiPerformance, GainIsVelocityTimesVolumeTimesExpression) {
  const GainCase cases[] = {
      {-1, -1, 127, 100.0F / 127.0F},  // volume 100 and expression 127 before any
      {127, -1, 127, 1.0F},
      {127, 127, 64, 64.0F / 127.0F},
      {0, 90, 127, 0.0F},
      {90, 0, 127, 0.0F},
      // Values where any other order of the products, or double precision,
      // gives another float.
      {1, 55, 1, 0x1.c279cap-16F},
      {6, 94, 1, 0x1.20b6c8p-12F},
      {11, 31, 1, 0x1.5d1e66p-13F},
  };
  for (const GainCase& gain : cases) {
    std::vector<TimedMessage> messages;
    // A controller is sent for a value of 0, which silences, but not for -1, which leaves the
    // reader's starting value in force.
    if (gain.volume >= 0) {
      messages.push_back({0, control(0, 7, gain.volume)});
    }
    if (gain.expression >= 0) {
      messages.push_back({0, control(0, 11, gain.expression)});
    }
    messages.push_back({0, note_on(0, 60, gain.velocity)});
    const MidiScore score = played(messages, 10);
    // A gain of 0 does not remove the note: the two silent cases keep theirs.
    ASSERT_EQ(score.notes.size(), 1U);
    // Compared exactly, with no tolerance, because the last three cases are there to catch a
    // difference in rounding.
    EXPECT_EQ(score.notes[0].gain, gain.gain)
        << gain.volume << " " << gain.expression << " " << gain.velocity;
    // The origin keeps the velocity as struck, untouched by volume and expression.
    EXPECT_EQ(score.origins[0].velocity, gain.velocity);
  }
}

TEST(MidiPerformance, NotesTakeTheVolumeAtTheirStartOnTheirChannel) {
  // Track 0 sets channel 0's volume for track 1's notes: 127 from tick 0,
  // 0 from tick 5, while the first note sounds; channel 1 keeps its 100.
  const Bytes volumes = track_bytes({{0, control(0, 7, 127)}, {5, control(0, 7, 0)}});
  const Bytes notes = track_bytes({{0, note_on(0, 60, 127)},
                                   {0, note_on(1, 62, 127)},
                                   {10, note_on(0, 64, 127)},
                                   {0, control(0, 11, 0)}},  // after the note-on of its tick
                                  10);
  const MidiScore score = played(midi_file_of({volumes, notes}));
  ASSERT_EQ(score.notes.size(), 3U);
  // Gain is settled at the note-on; the fall to 0 at tick 5 comes while this note sounds and
  // leaves it at 1.
  EXPECT_EQ(score.notes[0].gain, 1.0F);
  EXPECT_EQ(score.notes[1].gain, 100.0F / 127.0F);
  EXPECT_EQ(score.notes[2].gain, 0.0F);
}

struct BendCase {
  const char* name;
  std::vector<Bytes> before;  // all at tick 0, before the note
  int key;
  // In 8192nds of a cent, so that a bend step times a range in whole cents needs no rounding: one
  // step up at the default 200 cents is 200, and the top is 8191 * 200 = 1638200, just under two
  // semitones.
  std::int32_t bend;
};

// Controllers 101 and 100, both 0, select the bend range; 6 then sets its semitones and 38 its
// cents. A new range also applies to a bend already set, so 1 semitone after the top bend gives
// 8191 * 100. Without that full selection, data entry changes nothing and the 200 cents stand. The
// widest range is 127 * 100 + 127 = 12827 cents; its bottom on key 0, with the octave taken off
// low keys, is -114909184, well inside 32 bits.
TEST(MidiPerformance, BendIsTheChannelsBendTimesItsRange) {
  const std::vector<Bytes> select_range = {control(0, 101, 0), control(0, 100, 0)};
  // Puts the selection ahead of a case's own messages, working on a copy so that `select_range`
  // stays as it is for the next case.
  const auto with_range = [&select_range](std::vector<Bytes> then) {
    std::vector<Bytes> messages = select_range;
    messages.insert(messages.end(), then.begin(), then.end());
    return messages;
  };
  const BendCase cases[] = {
      {"none", {}, 60, 0},
      {"the centre", {pitch_bend(0, 8192)}, 60, 0},
      {"one step up", {pitch_bend(0, 8193)}, 60, 200},
      {"the top", {pitch_bend(0, 16383)}, 60, 8191 * 200},
      {"the bottom", {pitch_bend(0, 0)}, 60, -8192 * 200},
      {"an octave's range", with_range({control(0, 6, 12), pitch_bend(0, 16383)}), 60, 8191 * 1200},
      {"semitones and cents", with_range({control(0, 6, 1), control(0, 38, 50), pitch_bend(0, 0)}),
       60, -8192 * 150},
      {"cents alone", with_range({control(0, 38, 50), pitch_bend(0, 16383)}), 60, 8191 * 250},
      {"the widest range at the bottom",
       with_range({control(0, 6, 127), control(0, 38, 127), pitch_bend(0, 0)}), 60, -8192 * 12827},
      {"the widest range on key 0",
       with_range({control(0, 6, 127), control(0, 38, 127), pitch_bend(0, 0)}), 0,
       -8192 * 12827 - 1200 * 8192},
      {"the widest range at the top of key 11",
       with_range({control(0, 6, 127), control(0, 38, 127), pitch_bend(0, 16383)}), 11,
       8191 * 12827 - 1200 * 8192},
      {"key 11 unbent", {}, 11, -1200 * 8192},
      {"key 127 at the top", {pitch_bend(0, 16383)}, 127, 8191 * 200},
      {"the range set after the bend",
       {pitch_bend(0, 16383), select_range[0], select_range[1], control(0, 6, 1)},
       60,
       8191 * 100},
      {"deselected before the data entry",
       with_range(
           {control(0, 101, 127), control(0, 100, 127), control(0, 6, 12), pitch_bend(0, 16383)}),
       60, 8191 * 200},
      {"kept when deselected",
       with_range({control(0, 6, 4), control(0, 101, 127), control(0, 100, 127), control(0, 6, 12),
                   pitch_bend(0, 16383)}),
       60, 8191 * 400},
      {"data entry with nothing selected",
       {control(0, 6, 12), control(0, 38, 50), pitch_bend(0, 16383)},
       60,
       8191 * 200},
      {"another parameter selected",
       {control(0, 101, 0), control(0, 100, 1), control(0, 6, 12), pitch_bend(0, 16383)},
       60,
       8191 * 200},
      {"half a selection",
       {control(0, 100, 0), control(0, 6, 12), pitch_bend(0, 16383)},
       60,
       8191 * 200},
      {"another channel's range and bend",
       {control(1, 101, 0), control(1, 100, 0), control(1, 6, 12), pitch_bend(1, 0),
        pitch_bend(0, 16383)},
       60,
       8191 * 200},
  };
  for (const BendCase& bend : cases) {
    std::vector<TimedMessage> messages;
    for (const Bytes& message : bend.before) {
      messages.push_back({0, message});
    }
    messages.push_back({0, note_on(0, bend.key, 64)});
    messages.push_back({10, pitch_bend(0, 8192)});  // during the note: not read
    messages.push_back({0, note_off(0, bend.key)});
    const MidiScore score = played(messages);
    ASSERT_EQ(score.notes.size(), 1U) << bend.name;
    EXPECT_EQ(score.notes[0].bend, bend.bend) << bend.name;
  }
}

TEST(MidiPerformance, PanIsTheChannelsAtTheNoteStartLess64) {
  for (const auto& [value, pan] : {std::pair{-1, 0}, std::pair{0, -64}, std::pair{1, -63},
                                   std::pair{64, 0}, std::pair{127, 63}}) {
    std::vector<TimedMessage> messages;
    if (value >= 0) {
      messages.push_back({0, control(0, 10, value)});
    }
    messages.push_back({0, note_on(0, 60, 64)});
    // The second value lies on the other side, so a note that took the wrong one would show: after
    // 127 comes 0, and the second note is at -64 while the first stays at 63. The first has no
    // note-off and still sounds at the change.
    messages.push_back({5, control(0, 10, value >= 64 ? 0 : 127)});  // for the next note
    messages.push_back({5, note_on(0, 62, 64)});
    const MidiScore score = played(messages, 10);
    ASSERT_EQ(score.notes.size(), 2U) << value;
    EXPECT_EQ(score.notes[0].pan, pan) << value;
    EXPECT_EQ(score.notes[1].pan, value >= 64 ? -64 : 63) << value;
  }
}

TEST(MidiPerformance, EveryKeySoundsButThoseAboveHalfTheRate) {
  std::vector<TimedMessage> messages;
  // Each key has a tick to itself, so a key's number is also its start tick and its index in the
  // score.
  for (int key = 0; key < 128; ++key) {
    messages.push_back({0, note_on(0, key, 64)});
    messages.push_back({1, note_off(0, key)});
  }
  messages.push_back({0, note_on(9, 60, 64)});  // a drum
  const Bytes file = midi_file_of({track_bytes(messages, 1)});
  const MidiScore score = played(file);
  ASSERT_EQ(score.notes.size(), 128U);
  for (int key = 0; key < 128; ++key) {
    const PlacedNote& note = score.notes[static_cast<std::size_t>(key)];
    EXPECT_EQ(note.note, static_cast<Note>(key % 12)) << key;
    // Keys 0 to 11 would have height -1; they are written an octave up at height 0 and bent down
    // 1200 cents. Key 5 is F at height 0 with that bend, key 17 is F at height 0 without it.
    EXPECT_EQ(note.height, key < 12 ? 0 : key / 12 - 1) << key;
    EXPECT_EQ(note.bend, key < 12 ? -bend_of_cents(1200) : 0) << key;
    EXPECT_EQ(note.start, key * tick_samples) << key;
    EXPECT_EQ(score.origins[static_cast<std::size_t>(key)].key, key);
  }
  EXPECT_EQ(score.notes[127].height, 9);
  EXPECT_EQ(score.dropped_out_of_range, 0);
  EXPECT_EQ(score.dropped_above_nyquist, 0);
  EXPECT_EQ(score.dropped_percussion, 1);
  // Key 108 (4186 Hz) goes below 8373 samples a second, key 127 (12544 Hz)
  // below 25088.
  for (const auto& [rate, dropped] :
       {std::pair{8000, 20}, std::pair{8372, 20}, std::pair{8373, 19}, std::pair{16744, 8},
        std::pair{16745, 7}, std::pair{25087, 1}, std::pair{25088, 0}}) {
    const MidiScore at_rate = played(file, rate);
    // A key is dropped when its pitch is above half the rate: at 8372 half is 4186, just below key
    // 108's 4186.01, so keys 108 to 127 go, 20 of them; at 8373 half is 4186.5 and key 108 stays.
    EXPECT_EQ(at_rate.dropped_above_nyquist, dropped) << rate;
    EXPECT_EQ(at_rate.notes.size(), 128U - static_cast<std::size_t>(dropped)) << rate;
    // The keys dropped are the highest ones, so the last note left is 127 - dropped: 107 at 8000.
    EXPECT_EQ(at_rate.origins.back().key, 127 - dropped) << rate;
    EXPECT_EQ(at_rate.dropped_out_of_range, 0) << rate;
  }
}

// The reader's decision, by key and rate alone, is the renderer's: the
// pitch it would give the key in single precision above half the rate.
TEST(MidiPerformance, KeysAboveHalfTheRateAreThoseTheRendererPutsThere) {
  for (int key = 0; key < 128; ++key) {
    const KeySound sound = played_key_sound(static_cast<std::uint8_t>(key));
    const float pitch = base_frequency(sound.note, sound.height);
    std::int64_t differing = 0;
    // Every rate in the permitted range is tried, since a border off by one rate would slip past a
    // few chosen ones. Mismatches are added up and checked once for each key.
    for (std::int32_t rate = min_sample_rate; rate <= max_sample_rate; ++rate) {
      const bool above = pitch > static_cast<float>(rate) / 2.0F;
      differing += key_above_nyquist(static_cast<std::uint8_t>(key), rate) != above ? 1 : 0;
    }
    EXPECT_EQ(differing, 0) << key;
  }
}

struct CountCase {
  const char* name;
  std::vector<TimedMessage> messages;
  // Controllers 7, 10, 11, 64, 6, 38, 100, 101 and 1, pitch bends and
  // program changes.
  std::vector<std::int64_t> counts;
};

// Volume, expression, pan and bend are read at note starts, so a change while a note of its
// channel sounds does not reach it and is counted, once for each message: expression sent twice
// gives 2. Sounding includes the pedal's hold: for a note released at 10 and lifted at 20, a
// volume at 15 counts and one at 25 does not. The pedal and range controllers are acted on and
// stay at 0. Controller 1 is counted before, during and after the note, 3 in all.
TEST(MidiPerformance, CountsWhatChangesWhileANoteSounds) {
  const CountCase cases[] = {
      {"before the note",
       {{0, control(0, 7, 90)},
        {0, control(0, 10, 30)},
        {0, control(0, 11, 90)},
        {0, pitch_bend(0, 0)},
        {0, note_on(0, 60, 64)},
        {10, note_off(0, 60)}},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"while it sounds",
       {{0, note_on(0, 60, 64)},
        {0, control(0, 7, 90)},  // after its note-on, at its tick
        {5, control(0, 10, 30)},
        {0, control(0, 11, 90)},
        {0, control(0, 11, 80)},
        {0, pitch_bend(0, 0)},
        {5, note_off(0, 60)}},
       {1, 1, 2, 0, 0, 0, 0, 0, 0, 1, 0}},
      {"after it ends",
       {{0, note_on(0, 60, 64)},
        {10, note_off(0, 60)},
        {0, control(0, 7, 90)},
        {0, pitch_bend(0, 0)}},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"while the pedal holds it",
       {{0, pedal_down},
        {0, note_on(0, 60, 64)},
        {10, note_off(0, 60)},
        {5, control(0, 7, 90)},
        {0, pitch_bend(0, 0)},
        {5, pedal_up},
        {5, control(0, 7, 80)}},
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
      {"on another channel",
       {{0, note_on(0, 60, 64)},
        {5, control(1, 7, 90)},
        {0, pitch_bend(1, 0)},
        {0, note_on(9, 36, 64)},  // a drum, which does not sound
        {0, control(9, 7, 90)},
        {5, note_off(0, 60)}},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"the pedal and the bend range, never",
       {{0, note_on(0, 60, 64)},
        {1, pedal_down},
        {0, control(0, 101, 0)},
        {0, control(0, 100, 0)},
        {0, control(0, 6, 12)},
        {0, control(0, 38, 1)},
        {0, pedal_up},
        {5, note_off(0, 60)}},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"other controllers and programs as without the switch",
       {{0, program(0, 3)},
        {0, control(0, 1, 10)},
        {0, note_on(0, 60, 64)},
        {5, control(0, 1, 20)},
        {0, program(0, 4)},
        {5, note_off(0, 60)},
        {0, control(0, 1, 30)}},
       {0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1}},
  };
  for (const CountCase& count : cases) {
    const IgnoredMidiEvents ignored = played(count.messages).ignored;
    std::vector<std::int64_t> counts;
    // This order is that of `counts`; the bends and programs follow as the tenth and eleventh
    // entries.
    for (const int controller : {7, 10, 11, 64, 6, 38, 100, 101, 1}) {
      counts.push_back(ignored.control_changes[static_cast<std::size_t>(controller)]);
    }
    counts.push_back(ignored.pitch_bends);
    counts.push_back(ignored.program_changes);
    EXPECT_THAT(counts, ElementsAreArray(count.counts)) << count.name;
  }
}

// A file without controllers plays as without the switch, but for the
// volume of 100 before any: the same notes, times, order and origins.
TEST(MidiPerformance, TheBundledBandPlaysAsWithoutTheSwitchAtVolume100) {
  std::ifstream in(MELODY_EXAMPLES_DIR "/ode_to_joy_band.mid", std::ios::binary);
  const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (const std::int32_t rate : {8000, 44100}) {
    const MidiScore plain = read_midi_bytes(bytes, "t.mid", SampleRate{rate});
    const MidiScore score = played(bytes, rate);
    // The loop indexes both scores, so differing sizes must stop the test here.
    ASSERT_EQ(score.notes.size(), plain.notes.size());
    ASSERT_EQ(score.origins.size(), plain.origins.size());
    for (std::size_t i = 0; i < score.notes.size(); ++i) {
      const PlacedNote& a = score.notes[i];
      const PlacedNote& b = plain.notes[i];
      EXPECT_EQ(std::tie(a.start, a.length, a.note, a.height, a.bend, a.pan),
                std::tie(b.start, b.length, b.note, b.height, b.bend, b.pan))
          << i;
      // With expression at 127 the factor left is the default volume, 100 / 127; the brackets
      // round that quotient first, which matters when floats are compared exactly.
      EXPECT_EQ(a.gain, b.gain * (100.0F / 127.0F)) << i;
      const NoteOrigin& o = score.origins[i];
      const NoteOrigin& p = plain.origins[i];
      // The release matches too: with no pedal, a note ends where its key is released in both
      // readings.
      EXPECT_EQ(std::tie(o.track, o.channel, o.program, o.key, o.velocity, o.release),
                std::tie(p.track, p.channel, p.program, p.key, p.velocity, p.release))
          << i;
    }
    EXPECT_EQ(score.length, plain.length);
  }
}

}  // namespace
}  // namespace melody::detail
