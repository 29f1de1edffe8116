/*
 * Puts counts and playing times into English. Both counts_text forms end in the one that takes
 * three numbers, which joins phrases from count_of, so singular or plural is chosen in a single
 * place.
 */
#include "words/counts.h"

#include <cstdio>  // std::snprintf

#include "melody.h"  // sample_rate

namespace melody::host {

std::string sound_length(std::int64_t samples, SampleRate rate) {
  const double seconds = static_cast<double>(samples) / static_cast<double>(rate.hz);
  char text[64];
  // The unit is chosen before rounding: 3599.96 seconds reads "3600.0 s", while 3600 reads "1.0
  // hours".
  if (seconds < 3600.0) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else {
    std::snprintf(text, sizeof text, "%.1f hours", seconds / 3600.0);
  }
  return text;
}

std::string count_of(std::int64_t count, const std::string& singular, const std::string& plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::string count_of(std::int64_t count, const std::string& singular) {
  return count_of(count, singular, singular + "s");
}

std::string counts_text(std::int64_t notes, std::int64_t rests, std::int64_t chords) {
  // Notes are named even at zero, so the text is never empty: 0, 2 and 0 give "0 notes, 2 rests".
  std::string text = count_of(notes, "note");
  if (rests > 0) {
    text += ", " + count_of(rests, "rest");
  }
  if (chords > 0) {
    text += ", " + count_of(chords, "chord");
  }
  return text;
}

std::string counts_text(const LoadedScore& score) {
  return counts_text(score.note_count, score.rest_count, score.chord_count);
}

}  // namespace melody::host
