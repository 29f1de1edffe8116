// The steps that every mix of placed notes shares: the arguments' checks,
// the samples a note reaches, the notes no other reaches and the rounded
// multiply-add of one term.
#ifndef TONEKIT_SYNTHESIS_PLACED_MIX_H
#define TONEKIT_SYNTHESIS_PLACED_MIX_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "melody.h"

namespace melody::detail {

// render_score's checks, made before any synthesis; `caller` names the
// public function in the messages.
void check_render_arguments(const std::string& caller, const std::vector<PlacedNote>& notes,
                            std::int64_t length, const TaskRunner& run_tasks);

// The output samples a note reaches: [start, end), cut at the output's end.
inline std::int64_t visible_end(const PlacedNote& note, std::int64_t length) {
  return note.start >= length ? note.start
                              : note.start + std::min(note.length, length - note.start);
}

// out[i] = out[i] + gain * samples[i], the product rounded to float first.
inline void add_scaled(float* out, const float* samples, std::size_t count, float gain) {
  for (std::size_t i = 0; i < count; ++i) {
    const float term = gain * samples[i];
    out[i] = out[i] + term;
  }
}

// create_note's running maximum, carried from one stretch to the next.
inline float larger_peak(float peak, float candidate) {
  return candidate > peak ? candidate : peak;
}

// For each heard note in list order (`heard` holds their indices in
// `notes`), whether no other heard note reaches any of its samples.
std::vector<char> alone_in_output(const std::vector<PlacedNote>& notes,
                                  const std::vector<std::size_t>& heard, std::int64_t length);

// Tasks of `size` samples that cover `samples`.
inline std::size_t task_count(std::int64_t samples, std::int64_t size) {
  return static_cast<std::size_t>((samples + size - 1) / size);
}

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_PLACED_MIX_H
