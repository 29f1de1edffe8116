#include "synthesis/placed_mix.h"

#include <stdexcept>

#include "synthesis/pitch.h"

namespace melody::detail {

void check_render_arguments(const std::string& caller, const std::vector<PlacedNote>& notes,
                            std::int64_t length, const TaskRunner& run_tasks) {
  if (length < 0) {
    throw std::invalid_argument(caller + ": negative length " + std::to_string(length));
  }
  if (length > max_wav_samples) {
    throw std::length_error(caller + ": longer than a WAV file holds");
  }
  for (const PlacedNote& note : notes) {
    if (!is_valid_note(note.note)) {
      throw std::invalid_argument(caller + ": invalid note " +
                                  std::to_string(static_cast<std::int32_t>(note.note)));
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

}  // namespace melody::detail
