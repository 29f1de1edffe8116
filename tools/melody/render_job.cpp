/*
 * Takes one input through loading, rendering and writing, and packs the outcome into a
 * RenderResult. The length from the loaded schedule drives the progress totals, the render and the
 * WAV header alike. One worker pool serves both rendering and writing. Exceptions derived from
 * std::exception end in render_job as an error text, so the caller tests written instead of
 * catching.
 */
#include "render_job.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>

#include "large_pages.h"
#include "melody.h"
#include "messages.h"
#include "output_file.h"
#include "score_input.h"
#include "wav_output.h"
#include "worker_threads.h"

namespace melody::program {

namespace {

std::string count_of(std::int64_t count, const std::string& what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// What a MIDI file's notes lost on their way to the score.
void report_midi_notices(const std::string& input, const LoadedScore& score,
                         const Options& options) {
  // Shared by all jobs of the process: exchange returns the old value, so one thread alone sees
  // false and prints, even when several MIDI files are loaded at once.
  static std::atomic<bool> unit_reported{false};
  if (options.unit_given && !unit_reported.exchange(true)) {
    print_message("--unit does not apply to MIDI files, which give their own timing (" +
                  input_name(input) + ")");
  }
  std::string dropped;
  if (score.dropped_percussion > 0) {
    dropped = count_of(score.dropped_percussion, "percussion note") + " (channel 10)";
  }
  if (score.dropped_out_of_range > 0) {
    // Both losses share one line, as in "2 percussion notes (channel 10) and 1 note outside
    // heights 0 to 8".
    dropped += (dropped.empty() ? "" : " and ") + count_of(score.dropped_out_of_range, "note") +
               " outside heights 0 to 8";
  }
  if (!dropped.empty()) {
    print_message(input_name(input) + ": dropped " + dropped);
  }
}

bool write_output(const std::string& output, const ContentWriter& write_content,
                  std::string& error) {
  return output == "-" ? write_standard_output(write_content, error)
                       : write_output_file(output, write_content, error);
}

void render_and_write(const std::string& input, const std::string& output, const Options& options,
                      unsigned threads, ProgressCounters& progress, RenderResult& result) {
  const LoadedScore score = load_score(input, options.unit_seconds);
  if (score.midi) {
    report_midi_notices(input, score, options);
  }
  const std::int64_t length = score.schedule.length;
  // Planned totals grow after loading succeeds, so an input that cannot be loaded adds nothing to
  // them.
  progress.samples_planned += length;
  ++progress.files_planned;

  WorkerPool pool(threads);
  // Must be constructed on this thread and before render_score, since it affects blocks that its
  // own thread allocates while it lives.
  const PageTouchingThreads touching(threads);
  const SampleBuffer samples =
      render_score(score.schedule.notes, length, options.harmonics, pool.runner());
  const std::array<std::uint8_t, 44> header = wav_header(length);
  const bool written = write_output(
      output, [&](int fd) { return write_wav(fd, header, samples, pool); }, result.error);
  // Added once after the write attempt, even a failed one; an exception before this point skips
  // it.
  progress.samples_rendered += length;
  if (written) {
    // The counts are filled in for a written file; otherwise they keep their defaults and error
    // tells why.
    result.written = true;
    result.notes = score.notes;
    result.rests = score.rests;
    result.chords = score.chords;
    result.samples = length;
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
  // Reached after success and after a caught failure alike, so failed files count as done too.
  ++progress.files_done;
  return result;
}

}  // namespace melody::program
