#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "melody.h"
#include "support/placed_note_printing.h"

namespace melody::detail {

namespace {

ScoreEvent note(Note n, std::int32_t height, std::int32_t duration) {
  return {{{n, height}}, duration};
}

TEST(ScheduleScore, PlacesEventsOneAfterAnother) {
  const std::vector<ScoreEvent> events = {
      note(Note::E, 4, 2),
      {{}, 1},  // a rest
      {{{Note::C, 4}, {Note::E, 4}, {Note::G, 3}}, 4},
      {{{Note::D, 5}, {Note::D, 5}}, 1},
      note(Note::B, 0, 3),
  };
  const Schedule schedule = schedule_score(events, 0.25);
  const float third = 1.0F / 3.0F;
  const std::vector<PlacedNote> expected = {
      {0, 22050, Note::E, 4, 1.0F},      {33075, 44100, Note::C, 4, third},
      {33075, 44100, Note::E, 4, third}, {33075, 44100, Note::G, 3, third},
      {77175, 11025, Note::D, 5, 0.5F},  {77175, 11025, Note::D, 5, 0.5F},
      {88200, 33075, Note::B, 0, 1.0F},
  };
  EXPECT_EQ(schedule.notes, expected);
  EXPECT_EQ(schedule.length, 121275);
  EXPECT_EQ(schedule_score({{{}, 7}}, 0.25).length, 77175);  // rests alone still last
  EXPECT_EQ(schedule_score({}, 0.25).length, 0);
}

// Each event lasts what create_note renders for its duration in seconds,
// taken in double and rounded once to float.
TEST(ScheduleScore, EventsLastCreateNotesSampleCountOfTheirSeconds) {
  std::mt19937 random(7);
  const double units[] = {0.25, 0.1, 0.3, 1.0 / 3.0, 0.0, 1e-7};
  for (const double unit : units) {
    std::vector<ScoreEvent> events;
    for (int i = 0; i < 20; ++i) {
      events.push_back(note(Note::A, 4, static_cast<std::int32_t>(random() % 40 + 1)));
    }
    const Schedule schedule = schedule_score(events, unit);
    std::int64_t start = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
      const auto seconds = static_cast<float>(static_cast<double>(events[i].duration) * unit);
      const auto samples = static_cast<std::int64_t>(create_note(Note::A, 4, seconds, 0).size());
      EXPECT_EQ(schedule.notes[i].start, start) << unit;
      EXPECT_EQ(schedule.notes[i].length, samples) << unit << " x " << events[i].duration;
      start += samples;
    }
    EXPECT_EQ(schedule.length, start);
  }
  // The product is taken in double: 13 * 0.1 is 1.29999995 s as a float,
  // 57329 samples, where a product of floats would give 1.30000007 s and
  // 57330 samples.
  EXPECT_EQ(schedule_score({note(Note::C, 4, 13)}, 0.1).length, 57329);
}

// A loudness gives every pitch velocity / 127, as a MIDI note-on gives it:
// a chord's members each take it whole, without the 1 / k they share
// before any loudness line.
TEST(ScheduleScore, LoudEventsTakeTheirVelocityOver127ForEveryPitch) {
  const std::vector<ScoreEvent> events = {
      {{{Note::C, 4}}, 1, 96},
      {{{Note::C, 4}, {Note::E, 4}, {Note::G, 4}}, 1, 80},
      {{}, 1, 16},
      {{{Note::A, 4}}, 1, 127},
      {{{Note::A, 4}, {Note::B, 4}}, 1, 0},
  };
  const Schedule schedule = schedule_score(events, 0.25);
  const std::vector<PlacedNote> expected = {
      {0, 11025, Note::C, 4, 96.0F / 127.0F},     {11025, 11025, Note::C, 4, 80.0F / 127.0F},
      {11025, 11025, Note::E, 4, 80.0F / 127.0F}, {11025, 11025, Note::G, 4, 80.0F / 127.0F},
      {33075, 11025, Note::A, 4, 1.0F},           {44100, 11025, Note::A, 4, 0.5F},
      {44100, 11025, Note::B, 4, 0.5F},
  };
  EXPECT_EQ(schedule.notes, expected);
  for (const std::int32_t velocity : {-1, 128, std::numeric_limits<std::int32_t>::min()}) {
    try {
      schedule_score({{{{Note::C, 4}}, 1, velocity}}, 0.25);
      ADD_FAILURE() << velocity;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()),
                "schedule_score: velocity " + std::to_string(velocity) + " out of range [0, 127]");
    }
  }
}

// Each pitch sounds in its event's timbre, chord members and drums alike;
// the timbre moves no start, length or gain.
TEST(ScheduleScore, EveryPitchTakesTheTimbreOfItsEvent) {
  std::vector<ScoreEvent> events = {
      {{{Note::C, 4}}, 2, 0, 6},
      {{{Note::C, 2}, {Note::F_sharp, 2}}, 1, 100, drum_kit_timbre},
      {{}, 3, 0, 9},
      {{{Note::A, 4}, {Note::E, 5}}, 1, 0, 16},
      note(Note::B, 3, 1),
  };
  const std::vector<std::uint8_t> expected = {6, drum_kit_timbre, drum_kit_timbre, 16, 16, 0};
  for (const std::int32_t hz : {8000, 48000}) {
    const Schedule schedule = schedule_score(events, 0.25, SampleRate{hz});
    std::vector<std::uint8_t> timbres;
    for (const PlacedNote& placed : schedule.notes) {
      timbres.push_back(placed.timbre);
    }
    EXPECT_EQ(timbres, expected) << hz;
    ScoreScheduler scheduler(0.25, SampleRate{hz});
    std::vector<PlacedNote> one_by_one;
    for (const ScoreEvent& event : events) {
      ASSERT_TRUE(scheduler.add(event, one_by_one));
    }
    ASSERT_EQ(one_by_one.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(one_by_one[i].timbre, expected[i]) << hz << " note " << i;
    }
    std::vector<ScoreEvent> plain = events;
    for (ScoreEvent& event : plain) {
      event.timbre = 0;
    }
    const Schedule without = schedule_score(plain, 0.25, SampleRate{hz});
    std::vector<PlacedNote> untimbred = schedule.notes;
    for (PlacedNote& placed : untimbred) {
      placed.timbre = 0;
    }
    EXPECT_EQ(untimbred, without.notes) << hz;  // every field but the timbre
    EXPECT_EQ(schedule.length, without.length) << hz;
  }
  for (const std::uint8_t timbre : {std::uint8_t{18}, std::uint8_t{255}}) {
    events.back().timbre = timbre;
    try {
      schedule_score(events, 0.25);
      ADD_FAILURE() << int{timbre};
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()),
                "schedule_score: timbre " + std::to_string(timbre) + " out of range [0, 17]");
    }
    ScoreScheduler scheduler(0.25);
    std::vector<PlacedNote> notes;
    EXPECT_THROW(scheduler.add(events.back(), notes), std::invalid_argument);
    EXPECT_TRUE(notes.empty());
  }
}

TEST(ScheduleScore, RefusesEventsOutsideTheirRanges) {
  const auto nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<ScoreEvent> events;
    double unit;
  } cases[] = {
      {"negative step", {note(Note::C, 4, 1)}, -0.25},
      {"NaN step", {note(Note::C, 4, 1)}, nan},
      {"zero duration", {note(Note::C, 4, 0)}, 0.25},
      {"negative rest", {{{}, -3}}, 0.25},
      {"height 9", {note(Note::C, 9, 1)}, 0.25},
      {"height -1", {note(Note::C, -1, 1)}, 0.25},
      {"note above B", {note(static_cast<Note>(12), 4, 1)}, 0.25},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(schedule_score(c.events, c.unit), std::invalid_argument) << c.name;
  }
}

TEST(ScheduleScore, RefusesAScoreLongerThanAWavFile) {
  // 10000 s is 441000000 samples: four fit in a WAV file, five do not.
  const std::vector<ScoreEvent> four(4, note(Note::C, 4, 10000));
  EXPECT_EQ(schedule_score(four, 1.0).length, 4 * 441000000LL);
  std::vector<ScoreEvent> five = four;
  five.push_back({{}, 10000});
  EXPECT_THROW(schedule_score(five, 1.0), std::length_error);
  // At 1/44100 s a step these durations are that many samples: rests that
  // sum to exactly the longest WAV file fit, one sample more does not.
  std::vector<ScoreEvent> exactly_full(2147, ScoreEvent{{}, 1000000});
  exactly_full.push_back({{}, 483629});
  const double one_sample = 1.0 / 44100.0;
  EXPECT_EQ(schedule_score(exactly_full, one_sample).length, max_wav_samples);
  exactly_full.push_back({{}, 1});
  EXPECT_THROW(schedule_score(exactly_full, one_sample), std::length_error);
  const struct {
    std::int32_t duration;
    double unit;
  } too_long[] = {{2147483647, 1.0}, {1, 48696.0}, {1, std::numeric_limits<double>::infinity()}};
  for (const auto& c : too_long) {
    EXPECT_THROW(schedule_score({note(Note::C, 4, c.duration)}, c.unit), std::length_error)
        << c.duration << " x " << c.unit;
  }
}

TEST(ScoreScheduler, PlacesEventByEventWhatScheduleScorePlaces) {
  const std::vector<ScoreEvent> events = {
      note(Note::E, 4, 2), {{}, 1}, {{{Note::C, 4}, {Note::E, 4}}, 4, 96}, note(Note::B, 8, 3)};
  for (const std::int32_t hz : {8000, 44100}) {
    ScoreScheduler scheduler(0.25, SampleRate{hz});
    std::vector<PlacedNote> notes;
    for (const ScoreEvent& event : events) {
      ASSERT_TRUE(scheduler.add(event, notes));
    }
    const Schedule whole = schedule_score(events, 0.25, SampleRate{hz});
    EXPECT_EQ(notes, whole.notes);
    EXPECT_EQ(scheduler.length(), whole.length);
  }
}

TEST(ScoreScheduler, RefusesAnEventPastTheLongestWavFileAndPlacesNothingOfIt) {
  const double one_sample = 1.0 / 44100.0;
  ScoreScheduler scheduler(one_sample);
  std::vector<PlacedNote> notes;
  for (int i = 0; i < 2147; ++i) {
    ASSERT_TRUE(scheduler.add({{}, 1000000}, notes));
  }
  // One chord of two members, a few samples too long: neither is placed.
  EXPECT_FALSE(scheduler.add({{{Note::C, 4}, {Note::E, 4}}, 483640}, notes));
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(scheduler.length(), 2147000000);
  // What fits still does, up to the last sample, and then nothing more.
  EXPECT_TRUE(scheduler.add(note(Note::G, 4, 483629), notes));
  EXPECT_EQ(scheduler.length(), max_wav_samples);
  EXPECT_EQ(notes.size(), 1U);
  EXPECT_FALSE(scheduler.add({{}, 1}, notes));
  // An event too long on its own, and one it refuses outright.
  ScoreScheduler fresh(1.0);
  EXPECT_FALSE(fresh.add(note(Note::C, 4, 2147483647), notes));
  EXPECT_THROW(fresh.add(note(Note::C, 9, 1), notes), std::invalid_argument);
  EXPECT_THROW(ScoreScheduler(-1.0), std::invalid_argument);
  EXPECT_THROW(ScoreScheduler(1.0, SampleRate{7999}), std::invalid_argument);
}

}  // namespace
}  // namespace melody::detail
