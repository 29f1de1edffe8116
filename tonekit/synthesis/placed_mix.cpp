/*
 * Refuses render arguments that later arithmetic could not hold, turns a pan into two channel
 * gains, and finds the notes that share no output sample with another. The functions keep no state
 * between calls. The argument check belongs first, since the overlap search takes starts and
 * lengths of 0 or more for granted.
 */
#include "synthesis/placed_mix.h"

#include <algorithm>  // std::clamp, std::sort
#include <stdexcept>

#include "math/sine.h"
#include "synthesis/pitch.h"

namespace melody::detail {

PanGains pan_gains(std::int8_t pan) {
  constexpr float quarter_turn = 0x1.921fb6p0F;  // pi / 2 rounded to float
  // A pan of 100 gives 164, which the clamp brings down to 127, so q stays within 0 to 126 and
  // both angles within a quarter turn.
  const std::int32_t q = std::clamp(std::int32_t{pan} + 64, 1, 127) - 1;
  const float right = sine(static_cast<float>(q) * quarter_turn / 126.0F);
  const float left = sine(static_cast<float>(126 - q) * quarter_turn / 126.0F);
  return {left, right};
}

void check_render_arguments(const std::string& caller, const std::vector<PlacedNote>& notes,
                            std::int64_t length, const TaskRunner& run_tasks,
                            std::int32_t channels) {
  if (length < 0) {
    throw std::invalid_argument(caller + ": negative length " + std::to_string(length));
  }
  // Dividing the limit, instead of multiplying the length, cannot overflow; channels must not be
  // 0.
  if (length > max_wav_samples / channels) {
    throw std::length_error(caller + ": longer than a WAV file holds");
  }
  for (const PlacedNote& note : notes) {
    if (!is_valid_note(note.note)) {
      throw std::invalid_argument(caller + ": invalid note " +
                                  std::to_string(static_cast<std::int32_t>(note.note)));
    }
    if (note.timbre > drum_kit_timbre) {
      throw std::invalid_argument(caller + ": invalid timbre " + std::to_string(note.timbre));
    }
    if (note.start < 0 || note.length < 0) {
      throw std::invalid_argument(caller + ": a note with a negative start or length");
    }
    if (note.length > max_wav_samples) {
      throw std::length_error(caller + ": a note longer than a WAV file holds");
    }
  }
  if (!run_tasks) {
    throw std::invalid_argument(caller + ": no task runner");
  }
}

std::vector<char> alone_in_output(const std::vector<PlacedNote>& notes,
                                  const std::vector<std::size_t>& heard, std::int64_t length) {
  std::vector<std::size_t> by_start(heard.size());
  for (std::size_t i = 0; i < heard.size(); ++i) {
    by_start[i] = i;
  }
  // Equal starts fall back on the position in the list, so the order is total and does not depend
  // on the sort.
  std::sort(by_start.begin(), by_start.end(), [&](std::size_t a, std::size_t b) {
    return notes[heard[a]].start < notes[heard[b]].start ||
           (notes[heard[a]].start == notes[heard[b]].start && a < b);
  });
  std::vector<char> alone(heard.size(), 1);
  std::int64_t reached = 0;  // the furthest end of the notes before, by start
  std::size_t reacher = 0;   // the note that reaches it
  for (std::size_t i = 0; i < by_start.size(); ++i) {
    const PlacedNote& note = notes[heard[by_start[i]]];
    // With spans [0, 10), [5, 8) and [9, 12), the second marks itself and the first; the reach
    // stays at 10, so the third marks itself and the first again. A note that starts exactly where
    // the reach ends stays alone.
    if (i > 0 && reached > note.start) {
      // Any note before that reaches into this one either is the reacher
      // or overlaps it, and was marked when it came.
      alone[by_start[i]] = 0;
      alone[reacher] = 0;
    }
    if (visible_end(note, length) > reached) {
      reached = visible_end(note, length);
      reacher = by_start[i];
    }
  }
  return alone;
}

}  // namespace melody::detail
