#include "input/score_placer.h"

#include <cstddef>
#include <vector>

namespace melody::host {

bool ScorePlacer::add(const ScoreEvent& event) {
  const std::size_t pitches = event.pitches.size();
  ++(pitches == 0 ? score_.rest_count : pitches == 1 ? score_.note_count : score_.chord_count);
  std::vector<PlacedNote>& notes = score_.schedule.notes;
  const std::size_t before = notes.size();
  if (!scheduler_.add(event, notes)) {
    return false;
  }
  // The pitches of an event share its length; one of no samples adds
  // nothing to any sample.
  if (notes.size() > before && notes.back().length == 0) {
    notes.resize(before);
  }
  score_.schedule.length = scheduler_.length();
  return true;
}

}  // namespace melody::host
