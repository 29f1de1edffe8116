#include "render_plan.h"

#include <limits>

namespace melody::program {

bool plan_durations(const std::vector<std::int32_t>& durations, double unit_seconds,
                    std::vector<float>& seconds, std::int64_t& total_samples, std::string& error) {
  seconds.clear();
  total_samples = 0;
  // A note this long would already break the WAV limit on its own; the
  // bound also keeps every conversion below in range.
  constexpr double max_note_seconds = static_cast<double>(max_wav_samples) / 44100.0 + 1.0;
  for (const std::int32_t duration : durations) {
    const double wanted = static_cast<double>(duration) * unit_seconds;
    if (!(wanted <= max_note_seconds)) {
      error = "the melody is too long for a WAV file";
      return false;
    }
    const auto note_seconds = static_cast<float>(wanted);
    // The same single-precision count as synthesis: truncated product.
    const auto samples = static_cast<std::int64_t>(note_seconds * 44100.0F);
    total_samples += samples;
    if (total_samples > max_wav_samples) {
      error = "the melody is too long for a WAV file";
      return false;
    }
    seconds.push_back(note_seconds);
  }
  return true;
}

}  // namespace melody::program
