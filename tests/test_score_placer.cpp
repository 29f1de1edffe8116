#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
}  // namespace melody::host
