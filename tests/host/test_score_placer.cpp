#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "input/loaded_score.h"
#include "input/score_placer.h"
#include "melody.h"

namespace melody::host {
namespace {

// At 1/44100 s a step, a duration of N steps is N samples, for N below 2^24.
constexpr double one_sample = 1.0 / 44100.0;

ScoreEvent rest(std::int32_t steps) { return {{}, steps}; }

TEST(ScorePlacer, TakesAScoreExactlyAsLongAsAWavFileAndNotOneSampleMore) {
  LoadedScore score;
  ScorePlacer placer(one_sample, score);
  std::int64_t placed = 0;
  while (placed + 1000000 <= max_wav_samples - 500) {
    ASSERT_TRUE(placer.add(rest(1000000)));
    placed += 1000000;
  }
  const auto last = static_cast<std::int32_t>(max_wav_samples - placed - 500);
  ASSERT_TRUE(placer.add(rest(last)));
  // A note that ends on the last sample a WAV file holds.
  ASSERT_TRUE(placer.add({{Pitch{Note::A, 4}}, 500}));
  EXPECT_EQ(score.schedule.length, max_wav_samples);
  ASSERT_EQ(score.schedule.notes.size(), 1U);
  EXPECT_EQ(score.schedule.notes[0].start + score.schedule.notes[0].length, max_wav_samples);
  EXPECT_FALSE(placer.add(rest(1)));
}

// A note of no samples adds nothing: a step that rounds to no sample
// places no note, and the others keep their places.
TEST(ScorePlacer, PlacesOnlyTheNotesThatLastASample) {
  const ScoreEvent c_note{{Pitch{Note::C, 4}}, 1};
  const ScoreEvent chord{{Pitch{Note::E, 4}, Pitch{Note::G, 4}}, 1};
  const ScoreEvent long_note{{Pitch{Note::A, 4}}, 1000};
  const struct {
    const char* name;
    double unit;
    std::vector<ScoreEvent> events;
    std::vector<std::pair<std::int64_t, std::int64_t>> placed;  // start and length
    std::int64_t length;
  } cases[] = {
      {"a note and a chord of no sample", 1e-6, {c_note, chord}, {}, 0},
      {"one that lasts among them", 1e-6, {c_note, long_note, chord}, {{0, 44}}, 44},
      {"each a sample", one_sample, {c_note, chord}, {{0, 1}, {1, 1}, {1, 1}}, 2},
  };
  for (const auto& c : cases) {
    LoadedScore score;
    ScorePlacer placer(c.unit, score);
    for (const ScoreEvent& event : c.events) {
      ASSERT_TRUE(placer.add(event)) << c.name;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> placed;
    for (const PlacedNote& note : score.schedule.notes) {
      placed.emplace_back(note.start, note.length);
    }
    EXPECT_EQ(placed, c.placed) << c.name;
    EXPECT_EQ(score.schedule.length, c.length) << c.name;
  }
}

}  // namespace
}  // namespace melody::host
