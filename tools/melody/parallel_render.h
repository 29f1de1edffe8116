// Rendering the notes of a melody on several threads.
#ifndef MELODY_PROGRAM_PARALLEL_RENDER_H
#define MELODY_PROGRAM_PARALLEL_RENDER_H

#include <cstdint>
#include <vector>

#include "melody.h"

namespace melody::program {

// Renders note i with create_note(notes[i], heights[i], seconds[i],
// harmonics) on `jobs` threads, each note into its own buffer, and joins
// them in file order: the result is the same for every number of jobs.
// The first failing note's exception, in file order, is rethrown.
SampleBuffer render_notes(const std::vector<Note>& notes, const std::vector<std::int32_t>& heights,
                          const std::vector<float>& seconds, std::int32_t harmonics, unsigned jobs,
                          std::int64_t total_samples);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_PARALLEL_RENDER_H
