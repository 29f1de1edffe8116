#include "render_plan.h"

#include "melody.h"

namespace melody::program {

bool plan_durations(const std::vector<std::int32_t>& durations, double unit_seconds,
                    std::vector<float>& seconds, std::int64_t& total_samples, std::string& error) {
  seconds.clear();
  total_samples = 0;
  // A note this long would already break the WAV limit on its own; the
  // bound also keeps every conversion below in range.
  constexpr double max_note_seconds = static_cast<double>(max_wav_samples) / sample_rate + 1.0;
  for (const std::int32_t duration : durations) {
    const double wanted = static_cast<double>(duration) * unit_seconds;
    if (!(wanted <= max_note_seconds)) {
      error = "the melody is too long for a WAV file";
      return false;
    }
    const auto note_seconds = static_cast<float>(wanted);
    // Durations and the unit are positive, so only a note of 2^31 samples
    // or more has no count.
    const std::int32_t samples = note_sample_count(note_seconds);
    total_samples += samples;
    if (samples < 0 || total_samples > max_wav_samples) {
      error = "the melody is too long for a WAV file";
      return false;
    }
    seconds.push_back(note_seconds);
  }
  return true;
}

}  // namespace melody::program
