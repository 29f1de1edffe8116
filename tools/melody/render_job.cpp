#include "render_job.h"

#include <exception>
#include <vector>

#include "melody.h"
#include "messages.h"
#include "music_input.h"
#include "output_file.h"
#include "parallel_render.h"
#include "render_plan.h"

namespace melody::program {

namespace {

bool write_output(const std::string& output, const std::vector<std::uint8_t>& bytes,
                  std::string& error) {
  return output == "-" ? write_standard_output(bytes, error)
                       : write_output_file(output, bytes, error);
}

void render_and_write(const std::string& input, const std::string& output, const Options& options,
                      unsigned threads, ProgressCounters& progress, RenderResult& result) {
  std::vector<Note> notes;
  std::vector<std::int32_t> heights;
  std::vector<std::int32_t> durations;
  read_music_file(input, notes, heights, durations);

  std::vector<float> seconds;
  std::int64_t total_samples = 0;
  if (!plan_durations(durations, options.unit_seconds, seconds, total_samples, result.error)) {
    return;
  }
  progress.samples_planned += total_samples;
  ++progress.files_planned;

  std::size_t sample_count = 0;
  std::vector<std::uint8_t> bytes;
  {
    const SampleBuffer samples = render_notes(notes, heights, seconds, options.harmonics, threads,
                                              total_samples, progress.samples_rendered);
    sample_count = samples.size();
    bytes = encode_wav_file(samples);
  }
  if (write_output(output, bytes, result.error)) {
    result.written = true;
    result.notes = static_cast<std::int64_t>(notes.size());
    result.samples = static_cast<std::int64_t>(sample_count);
  }
}

}  // namespace

RenderResult render_job(const std::string& input, const std::string& output, const Options& options,
                        unsigned threads, ProgressCounters& progress) {
  RenderResult result;
  try {
    render_and_write(input, output, options, threads, progress, result);
  } catch (const std::exception& failure) {
    result.error = shorten_line_message(failure.what());
  }
  ++progress.files_done;
  return result;
}

}  // namespace melody::program
