// melody: renders a music file to a WAV file with scorebook and tonekit.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "melody.h"
#include "options.h"
#include "parallel_render.h"
#include "render_plan.h"

namespace {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

int fail(const std::string& message, int status) {
  std::fprintf(stderr, "melody: %s\n", message.c_str());
  return status;
}

int render(const melody::program::Options& options) {
  std::vector<melody::Note> notes;
  std::vector<std::int32_t> heights;
  std::vector<std::int32_t> durations;
  melody::parse_music_file(options.input, notes, heights, durations);

  std::vector<float> seconds;
  std::int64_t total_samples = 0;
  std::string error;
  if (!melody::program::plan_durations(durations, options.unit_seconds, seconds, total_samples,
                                       error)) {
    return fail(error, exit_failure);
  }

  // The whole melody is in memory before the output is opened, so a bad
  // input never truncates an existing file.
  const melody::SampleBuffer samples = melody::program::render_notes(
      notes, heights, seconds, options.harmonics, options.jobs, total_samples);
  melody::save_audio(options.output, samples);
  std::printf("%s: %zu notes, %.3f s\n", options.output.c_str(), notes.size(),
              static_cast<double>(samples.size()) / melody::sample_rate);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  melody::program::Options options;
  std::string error;
  if (!melody::program::parse_options(arguments, options, error)) {
    return fail(error + " (see melody --help)", exit_usage);
  }
  if (options.help) {
    std::fputs(melody::program::usage_text, stdout);
    return 0;
  }
  try {
    return render(options);
  } catch (const std::exception& failure) {
    return fail(failure.what(), exit_failure);
  }
}
