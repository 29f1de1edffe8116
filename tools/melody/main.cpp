// melody: renders a music file to a WAV file with scorebook and tonekit.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "melody.h"
#include "messages.h"
#include "music_input.h"
#include "options.h"
#include "output_file.h"
#include "parallel_render.h"
#include "render_plan.h"

namespace {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

int fail(const std::string& message, int status) {
  melody::program::print_message(message);
  return status;
}

std::string summary(const std::string& output, std::size_t notes, std::size_t samples) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f",
                static_cast<double>(samples) / static_cast<double>(melody::sample_rate));
  return output + ": " + std::to_string(notes) + (notes == 1 ? " note, " : " notes, ") + seconds +
         " s";
}

int render(const melody::program::Options& options) {
  std::vector<melody::Note> notes;
  std::vector<std::int32_t> heights;
  std::vector<std::int32_t> durations;
  melody::program::read_music_file(options.input, notes, heights, durations);

  std::vector<float> seconds;
  std::int64_t total_samples = 0;
  std::string error;
  if (!melody::program::plan_durations(durations, options.unit_seconds, seconds, total_samples,
                                       error)) {
    return fail(error, exit_failure);
  }

  // The whole file is encoded in memory before the output is touched, so a
  // bad input never changes an existing file.
  std::size_t sample_count = 0;
  std::vector<std::uint8_t> bytes;
  {
    const melody::SampleBuffer samples = melody::program::render_notes(
        notes, heights, seconds, options.harmonics, options.jobs, total_samples);
    sample_count = samples.size();
    bytes = melody::encode_wav_file(samples);
  }
  if (!melody::program::write_output_file(options.output, bytes, error)) {
    return fail(error, exit_failure);
  }
  melody::program::print_status(summary(options.output, notes.size(), sample_count));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file size limit, a write then fails and is reported like any
  // other, instead of the signal ending melody with a partial file.
  std::signal(SIGXFSZ, SIG_IGN);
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
    return fail(melody::program::shorten_line_message(failure.what()), exit_failure);
  }
}
