/*
 * Maps a list of inputs to output paths in one directory, then renders the inputs on several
 * threads and turns the outcome into an exit status. batch_outputs must succeed first, because
 * run_batch pairs input i with outputs[i] by index alone. The render tasks share only atomic
 * counters and the progress record, and the closing summary is computed from those counters.
 */
#include "batch.h"

#include <sys/stat.h>  // stat

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <unordered_map>

#include "melody.h"
#include "messages.h"
#include "progress.h"
#include "render_job.h"
#include "worker_threads.h"

namespace melody::program {

namespace {

// Only the last extension goes: "songs/a.b.mid" gives "a.b.wav", and ".tune" gives ".tune.wav".
std::string output_name(const std::string& input) {
  const std::size_t slash = input.rfind('/');
  const std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".wav";
}

std::string count_of(std::int64_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

// The sound's length is derived from the sample count: at 44100 samples per second, 66150 samples
// print as "1.500 s of sound".
std::string summary(std::int64_t written, std::int64_t failed, std::int64_t samples,
                    double seconds_taken) {
  char figures[96];
  std::snprintf(figures, sizeof figures, "%.3f s of sound in %.2f s",
                static_cast<double>(samples) / static_cast<double>(sample_rate), seconds_taken);
  return count_of(written, "file", "files") + " written, " + std::to_string(failed) + " failed, " +
         figures;
}

}  // namespace

// `out_dir` must not be empty, since its last character is read. On failure `outputs` is left
// holding the paths up to and including the clashing one.
bool batch_outputs(const std::vector<std::string>& inputs, const std::string& out_dir,
                   std::vector<std::string>& outputs, std::string& error) {
  const std::string directory = out_dir.back() == '/' ? out_dir : out_dir + "/";
  std::unordered_map<std::string, std::size_t> first_input;
  outputs.clear();
  outputs.reserve(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    outputs.push_back(directory + output_name(inputs[i]));
    // emplace keeps an existing entry, so on a clash `entry` still gives the earlier input's
    // index: "a/song.txt" then "b/song.mid" stops at the second, naming both.
    const auto [entry, added] = first_input.emplace(outputs.back(), i);
    if (!added) {
      error = "inputs \"" + inputs[entry->second] + "\" and \"" + inputs[i] +
              "\" would both be written to \"" + outputs.back() + "\"";
      return false;
    }
  }
  return true;
}

int run_batch(const Options& options, const std::vector<std::string>& outputs) {
  struct stat directory {};
  // Checked once up front, so an unusable directory gives one message instead of one for each
  // file.
  const int unusable = ::stat(options.out_dir.c_str(), &directory) != 0 ? errno
                       : !S_ISDIR(directory.st_mode)                    ? ENOTDIR
                                                                        : 0;
  if (unusable != 0) {
    print_message(with_reason("cannot write to \"" + options.out_dir + "\"", unusable));
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::size_t files = options.inputs.size();
  // Whole files on as many threads as there are files, and what is left
  // over shared among the notes of each.
  const auto file_threads = static_cast<unsigned>(std::min<std::size_t>(options.jobs, files));
  // Both `jobs` and the number of inputs must be at least 1, or this divides by zero. With 8 jobs,
  // 3 files get 2 note threads each; with 4 jobs, 10 files run four at a time on 1 each.
  const unsigned note_threads = std::max(1U, options.jobs / file_threads);

  ProgressCounters progress;
  progress.files_total = static_cast<std::int64_t>(files);
  std::atomic<std::int64_t> written{0};
  std::atomic<std::int64_t> samples{0};
  {
    // The enclosing block ends the display's lifetime before the summary is printed.
    const ProgressDisplay display(progress, choose_progress_mode(options.progress, options.quiet));
    run_tasks(file_threads, files, [&](std::size_t i) {
      const RenderResult result =
          render_job(options.inputs[i], outputs[i], options, note_threads, progress);
      if (result.written) {
        ++written;
        samples += result.samples;
      } else {
        print_message(options.inputs[i] + ": " + result.error);
      }
    });
  }
  const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
  // Whatever was not counted as written has failed, so no second counter has to be kept in step.
  const std::int64_t failed = static_cast<std::int64_t>(files) - written.load();
  if (!options.quiet) {
    print_status(summary(written.load(), failed, samples.load(), taken.count()));
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace melody::program
