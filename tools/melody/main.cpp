// melody: renders music files to WAV files with scorebook and tonekit.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "batch.h"
#include "help_text.h"
#include "melody.h"
#include "memory_reuse.h"
#include "messages.h"
#include "options.h"
#include "progress.h"
#include "render_job.h"
#include "temporary_files.h"

namespace {

// Exit statuses: 0 once everything asked for is done, 1 when rendering or writing failed, 2 when
// the command line itself was wrong.
constexpr int exit_success = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// The plain form is used for exactly 1, so zero reads "0 notes" and one reads "1 note".
std::string count_of(std::int64_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// "song.wav: 60 notes, 2 rests, 3 chords, 32.000 s"; rests and chords only
// where there are some.
std::string summary(const std::string& output, const melody::program::RenderResult& result) {
  char seconds[32];
  // Both counts become double before the division, which keeps the fraction: one and a half times
  // sample_rate samples gives "1.500 s".
  std::snprintf(seconds, sizeof seconds, "%.3f s",
                static_cast<double>(result.samples) / static_cast<double>(melody::sample_rate));
  std::string text =
      (output == "-" ? "standard output" : output) + ": " + count_of(result.notes, "note") + ", ";
  if (result.rests > 0) {
    text += count_of(result.rests, "rest") + ", ";
  }
  if (result.chords > 0) {
    text += count_of(result.chords, "chord") + ", ";
  }
  return text + seconds;
}

// Expects the single input and output that parse_options leaves when --out-dir is absent. Failures
// arrive in result.error, not as exceptions, and are printed even under --quiet, which drops just
// the summary.
int run_single(const melody::program::Options& options) {
  melody::program::ProgressCounters progress;
  progress.files_total = 1;
  melody::program::RenderResult result;
  {
    // The display lives in its own block so that it ends before the error or summary is printed;
    // progress is declared outside it because the display refers to it.
    const melody::program::ProgressDisplay display(
        progress, melody::program::choose_progress_mode(options.progress, options.quiet));
    result = melody::program::render_job(options.inputs.front(), options.output, options,
                                         options.jobs, progress);
  }
  if (!result.written) {
    melody::program::print_message(result.error);
    return exit_failure;
  }
  if (!options.quiet) {
    melody::program::print_status(summary(options.output, result));
  }
  return exit_success;
}

// Maps each parsed request to an exit status. Usage errors and unusable batch outputs both give 2,
// and the latter are found before run_batch starts.
int run(const std::vector<std::string>& arguments) {
  using melody::program::Request;
  melody::program::Options options;
  std::string error;
  switch (melody::program::parse_options(arguments, options, error)) {
    case Request::help:
      std::fputs(melody::program::usage_text, stdout);
      std::fputs(melody::program::help_text, stdout);
      return exit_success;
    case Request::version:
      std::fputs(melody::program::version_text, stdout);
      return exit_success;
    case Request::usage:
      melody::program::print_message(error + " (see melody --help)");
      return exit_usage;
    case Request::render:
      break;
  }
  if (!options.batch) {
    return run_single(options);
  }
  std::vector<std::string> outputs;
  if (!melody::program::batch_outputs(options.inputs, options.out_dir, outputs, error)) {
    melody::program::print_message(error);
    return exit_usage;
  }
  return melody::program::run_batch(options, outputs);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe and a file size limit then show as failed writes, which
  // are reported and cleaned up, instead of signals that end melody.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  melody::program::remove_temporary_files_on_signals();
  melody::program::reuse_freed_memory();
  // With no arguments the usage text goes to standard error and the status is 2, whereas --help
  // prints to standard output and gives 0. The check also keeps the range from argv + 1 below
  // valid.
  if (argc < 2) {
    std::fputs(melody::program::usage_text, stderr);
    return exit_usage;
  }
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& failure) {
    // render_job turns its own exceptions into a result, so this handles those raised outside it,
    // such as running out of memory while the arguments are copied.
    melody::program::print_message(failure.what());
    return exit_failure;
  }
}
