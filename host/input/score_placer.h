// A score placed line by line as it is read.
#ifndef MELODY_HOST_INPUT_SCORE_PLACER_H
#define MELODY_HOST_INPUT_SCORE_PLACER_H

#include <cstdint>

#include "input/loaded_score.h"
#include "melody.h"

namespace melody::host {

// Places each event of a score as it is read, as schedule_score places the
// whole list, keeping only the notes that sound: a note of no samples adds
// nothing to any sample. Counts the lines by kind into `score`.
class ScorePlacer {
 public:
  ScorePlacer(double unit_seconds, LoadedScore& score)
      : ScorePlacer(unit_seconds, SampleRate{}, score) {}
  ScorePlacer(double unit_seconds, SampleRate rate, LoadedScore& score)
      : scheduler_(unit_seconds, rate), score_(score) {}

  // Places `event`; false once the score passes the longest WAV file,
  // which refuses it.
  [[nodiscard]] bool add(const ScoreEvent& event);

 private:
  ScoreScheduler scheduler_;
  LoadedScore& score_;
};

}  // namespace melody::host

#endif  // MELODY_HOST_INPUT_SCORE_PLACER_H
