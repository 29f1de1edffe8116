// MIDI read with its instruments: each note's timbre from its channel's
// program at its start, channel 10 as drums, and the reading as played
// that comes with it, from small files written here. A tick is 250
// samples at 48000 (96 ticks a quarter at the default tempo).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "melody.h"
#include "scorebook/midi_file_builder.h"
#include "support/placed_note_printing.h"

namespace melody::detail {

namespace {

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

// Writes the tracks to one file in memory and reads it at 48000, where a tick is a whole number of
// samples. The two switches stay separate arguments so that a test can set instruments with and
// without performance.
MidiScore read_with(const std::vector<Bytes>& tracks, std::int32_t performance,
                    std::int32_t instruments) {
  RenderSettings settings;
  settings.rate = SampleRate{48000};
  settings.performance = performance;
  settings.instruments = instruments;
  return read_midi_bytes(midi_file_of(tracks), "t.mid", settings);
}

// A single track read with instruments on and performance off; `end` is the wait before End of
// Track, where a note still held stops.
MidiScore with_instruments(const std::vector<TimedMessage>& messages, std::uint32_t end = 0) {
  return read_with({track_bytes(messages, end)}, 0, 1);
}

// A note's key, timbre, start and end in ticks.
using Sounding = std::tuple<int, int, std::int64_t, std::int64_t>;

// Notes and origins are parallel: origins[i] holds the key as the file gave it, notes[i] the sound
// made from it. Dividing by tick_samples turns samples back into ticks.
std::vector<Sounding> sounding_of(const MidiScore& score) {
  std::vector<Sounding> notes;
  for (std::size_t i = 0; i < score.notes.size(); ++i) {
    const PlacedNote& note = score.notes[i];
    notes.emplace_back(score.origins[i].key, note.timbre, note.start / tick_samples,
                       (note.start + note.length) / tick_samples);
  }
  return notes;
}

struct InstrumentCase {
  const char* name;
  std::vector<Bytes> tracks;
  std::vector<Sounding> expected;
};

// The expected timbre is the program divided by 8, rounded down, plus 1: 7 gives 1, 8 gives 2, 41
// gives 6 and 127 gives 16. A channel with no program gets timbre 1, as program 0 would. In the
// second case no note is released, so the four last until the track ends at tick 4.
TEST(MidiInstruments, EachNoteTakesItsChannelsProgramAtItsStart) {
  const InstrumentCase cases[] = {
      {"no program is the piano",
       {track_bytes({{0, note_on(0, 60, 64)}, {4, note_off(0, 60)}})},
       {{60, 1, 0, 4}}},
      {"each family of eight programs",
       {track_bytes({{0, program(0, 7)},
                     {0, note_on(0, 60, 64)},
                     {1, program(1, 8)},
                     {0, note_on(1, 61, 64)},
                     {1, program(2, 41)},
                     {0, note_on(2, 62, 64)},
                     {1, program(3, 127)},
                     {0, note_on(3, 63, 64)}},
                    1)},
       {{60, 1, 0, 4}, {61, 2, 1, 4}, {62, 6, 2, 4}, {63, 16, 3, 4}}},
      {"a change while a note sounds is the next note's",
       {track_bytes({{0, program(0, 24)},
                     {0, note_on(0, 60, 64)},
                     {2, program(0, 33)},
                     {2, note_off(0, 60)},
                     {0, note_on(0, 60, 64)},
                     {4, note_off(0, 60)}})},
       {{60, 4, 0, 4}, {60, 5, 4, 8}}},
      {"another track's change, in time order",
       {track_bytes({{0, note_on(0, 60, 64)},
                     {4, note_off(0, 60)},
                     {0, note_on(0, 62, 64)},
                     {4, note_off(0, 62)}}),
        track_bytes({{4, program(0, 56)}})},
       {{60, 1, 0, 4}, {62, 8, 4, 8}}},
      {"channels keep their own",
       {track_bytes({{0, program(1, 16)},
                     {0, note_on(0, 60, 64)},
                     {0, note_on(1, 60, 64)},
                     {4, note_off(0, 60)},
                     {0, note_off(1, 60)}})},
       {{60, 1, 0, 4}, {60, 3, 0, 4}}},
  };
  for (const InstrumentCase& instrument : cases) {
    const MidiScore score = read_with(instrument.tracks, 0, 1);
    EXPECT_THAT(sounding_of(score), ElementsAreArray(instrument.expected)) << instrument.name;
  }
}

TEST(MidiInstruments, ProgramChangesAreUsedAndBankSelectsCounted) {
  const std::vector<TimedMessage> messages = {
      {0, control(0, 0, 1)}, {0, control(0, 32, 2)},  {0, program(0, 3)},
      {0, program(0, 40)},   {0, note_on(0, 60, 64)}, {2, program(0, 50)},
      {0, control(0, 0, 3)}, {2, note_off(0, 60)},    {0, program(1, 9)}};
  const MidiScore score = with_instruments(messages);
  // The changes before the note, during it and on a channel without notes all stay out of the
  // count, since the switch makes use of programs.
  EXPECT_EQ(score.ignored.program_changes, 0);
  // Bank selects are counted before a note as well as during it: controller 0 comes once in each
  // place.
  EXPECT_EQ(score.ignored.control_changes[0], 2);
  EXPECT_EQ(score.ignored.control_changes[32], 1);
  // Without the switch the same file counts its programs as ever.
  EXPECT_EQ(read_with({track_bytes(messages)}, 1, 0).ignored.program_changes, 2);
}

// Drums: the key gives note and height, the channel the gain and pan; no
// bend and no pedal reach them; any note length, even none, sounds.
TEST(MidiInstruments, ChannelTenPlaysDrums) {
  // The deltas put key 36 at tick 0, the other drums at tick 2, the pedal's lift at 6 and the end
  // of the track at 10. Key 36 still ends at its note-off at 2 with the pedal down, and key 38,
  // struck and released on one tick, is kept with length 0. Keys 119 and 12 have no note-off and
  // run to 10.
  const MidiScore score = with_instruments({{0, control(9, 7, 127)},
                                            {0, control(9, 10, 0)},
                                            {0, pitch_bend(9, 16383)},
                                            {0, control(9, 64, 127)},
                                            {0, note_on(9, 36, 127)},
                                            {2, note_off(9, 36)},
                                            {0, note_on(9, 38, 100)},
                                            {0, note_off(9, 38)},
                                            {0, note_on(9, 11, 100)},
                                            {0, note_on(9, 120, 100)},
                                            {0, note_on(9, 119, 100)},
                                            {0, note_on(9, 12, 100)},
                                            {4, control(9, 64, 0)}},
                                           4);
  EXPECT_EQ(score.dropped_percussion, 0);
  EXPECT_EQ(score.dropped_out_of_range, 2);  // keys 11 and 120
  EXPECT_THAT(sounding_of(score),
              ElementsAreArray(std::vector<Sounding>{{36, drum_kit_timbre, 0, 2},
                                                     {38, drum_kit_timbre, 2, 2},
                                                     {119, drum_kit_timbre, 2, 10},
                                                     {12, drum_kit_timbre, 2, 10}}));
  struct Drum {
    Note note;
    int height;
  };
  // Height is key / 12 - 1 and the note is key % 12: 36 is C 2, 38 is D 2, 119 is B 8 and 12 is C
  // 0. By the same sum key 11 would have height -1 and key 120 height 9, the two left out. Notes
  // of one start keep their order in the track.
  const Drum drums[] = {{Note::C, 2}, {Note::D, 2}, {Note::B, 8}, {Note::C, 0}};
  for (std::size_t i = 0; i < score.notes.size(); ++i) {
    const PlacedNote& note = score.notes[i];
    EXPECT_EQ(note.note, drums[i].note) << i;
    EXPECT_EQ(note.height, drums[i].height) << i;
    EXPECT_EQ(note.bend, 0) << i;
    // Controller 10 at 0, less the centre of 64.
    EXPECT_EQ(note.pan, -64) << i;
    // Volume 127 is a factor of 1, so the gain is that of the velocity alone.
    EXPECT_EQ(note.gain, velocity_gain(score.origins[i].velocity)) << i;
    EXPECT_EQ(score.origins[i].channel, 9) << i;
  }
}

// The switch reads the file as played: a note the pedal holds, a bend and
// a volume, exactly as `performance` reads them, with timbres beside.
TEST(MidiInstruments, ReadAsPlayedWhateverPerformanceSays) {
  const std::vector<Bytes> tracks = {track_bytes({{0, program(0, 48)},
                                                  {0, control(0, 64, 127)},
                                                  {0, control(0, 7, 90)},
                                                  {0, pitch_bend(0, 0)},
                                                  {0, note_on(0, 60, 64)},
                                                  {2, note_off(0, 60)},
                                                  {0, note_on(0, 5, 64)},
                                                  {2, note_off(0, 5)},
                                                  {2, control(0, 64, 0)},
                                                  {0, note_on(9, 40, 64)},
                                                  {2, note_off(9, 40)}})};
  // The reading to match: performance on, instruments off.
  const MidiScore played = read_with(tracks, 1, 0);
  for (const std::int32_t performance : {0, 1}) {
    const MidiScore score = read_with(tracks, performance, 1);
    ASSERT_EQ(score.notes.size(), played.notes.size() + 1) << performance;  // the drum
    for (std::size_t i = 0; i < played.notes.size(); ++i) {
      PlacedNote note = score.notes[i];
      // Program 48 gives 48 / 8 + 1 = 7.
      EXPECT_EQ(note.timbre, 7) << i;
      // The timbre is the one field meant to differ; with it cleared, comparing whole notes covers
      // the rest, such as the length to the pedal's lift at tick 6.
      note.timbre = 0;
      EXPECT_EQ(note, played.notes[i]) << i;
      const NoteOrigin& origin = score.origins[i];
      const NoteOrigin& expected = played.origins[i];
      EXPECT_EQ(std::tie(origin.track, origin.channel, origin.program, origin.key, origin.velocity,
                         origin.release),
                std::tie(expected.track, expected.channel, expected.program, expected.key,
                         expected.velocity, expected.release))
          << i;
    }
    // The drum starts at tick 6, after the other notes at 0 and 2, so it is last and the indexes
    // before it match.
    EXPECT_EQ(score.notes.back().timbre, drum_kit_timbre);
    EXPECT_EQ(score.dropped_percussion, 0);
    EXPECT_EQ(score.length, played.length);
  }
  // With instruments off the channel 10 note is dropped and counted instead.
  EXPECT_EQ(played.dropped_percussion, 1);
  for (const PlacedNote& note : played.notes) {
    EXPECT_EQ(note.timbre, 0);
  }
}

}  // namespace

}  // namespace melody::detail
