// Mixing placed notes into one buffer, in tasks that a host may run on
// several threads.
#ifndef TONEKIT_SYNTHESIS_SCORE_RENDERER_H
#define TONEKIT_SYNTHESIS_SCORE_RENDERER_H

#include <cstdint>
#include <vector>

#include "melody.h"

namespace melody::detail {

// How render_score cuts its work into tasks. The output is worked through
// in rounds: the notes that start in a round are rendered, one task each,
// then the round is mixed in stretches, one task each, every stretch adding
// the notes that reach it in list order; a note is released once the
// output has passed its end. Each sample's sum is therefore formed the same
// way for any layout and any runner; the layout only bounds memory (the
// notes that reach one round) and sets the tasks' size.
struct MixLayout {
  std::int64_t stretch = std::int64_t{1} << 15;  // samples, about 0.74 s
  std::int64_t round = std::int64_t{1} << 22;    // samples, about 95 s
};

// render_score on the given layout; both sizes at least 1.
SampleBuffer render_score_in_layout(const std::vector<PlacedNote>& notes, std::int64_t length,
                                    std::int32_t harmonics, const TaskRunner& run_tasks,
                                    MixLayout layout);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_SCORE_RENDERER_H
