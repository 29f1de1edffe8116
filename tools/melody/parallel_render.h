// Rendering the notes of a melody on several threads.
#ifndef MELODY_PROGRAM_PARALLEL_RENDER_H
#define MELODY_PROGRAM_PARALLEL_RENDER_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "melody.h"

namespace melody::program {

// Renders note i with create_note(notes[i], heights[i], seconds[i],
// harmonics) on `threads` threads, each note into its own buffer, and joins
// them in file order: the result is the same for every number of threads.
// Adds each note's samples to `rendered_samples` as it is done. The first
// failing note's exception, in file order, is rethrown.
SampleBuffer render_notes(const std::vector<Note>& notes, const std::vector<std::int32_t>& heights,
                          const std::vector<float>& seconds, std::int32_t harmonics,
                          unsigned threads, std::int64_t total_samples,
                          std::atomic<std::int64_t>& rendered_samples);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_PARALLEL_RENDER_H
