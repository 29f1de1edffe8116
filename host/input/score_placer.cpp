/*
 * Schedules each event on its own, then shifts its sounding notes by the samples placed so far and
 * appends them to the caller's score.
 */
#include "input/score_placer.h"

#include <cassert>
#include <stdexcept>  // std::length_error
#include <vector>

namespace melody::host {

bool ScorePlacer::add(const ScoreEvent& event) {
  const std::size_t pitches = event.pitches.size();
  // Counted before placement, so an event refused below is counted too.
  ++(pitches == 0 ? score_.rest_count : pitches == 1 ? score_.note_count : score_.chord_count);
  Schedule placed;
  try {
    placed = schedule_score(std::vector<ScoreEvent>{event}, unit_seconds_, rate_);
  } catch (const std::length_error&) {
    return false;
  }
  for (PlacedNote note : placed.notes) {
    if (note.length > 0) {
      note.start += start_;
      score_.schedule.notes.push_back(note);
    }
  }
  assert(placed.length >= 0 && placed.length < (std::int64_t{1} << 31));
  start_ += placed.length;  // each event is below 2^31 samples: no overflow
  if (start_ > max_wav_samples) {
    return false;
  }
  // A refused event leaves this length as it was, though its notes may already be appended.
  score_.schedule.length = start_;
  return true;
}

}  // namespace melody::host
