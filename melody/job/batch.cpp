/*
 * Renders many inputs into one directory, several files at a time. The output paths come first:
 * they are derived from the input names, and two inputs that map to the same path are reported as
 * a clash. The run then checks the directory, splits the thread budget between files and notes,
 * and gives each input to a pool. The pool's jobs share atomic counters, from which the closing
 * summary and the exit status are made.
 */
#include "job/batch.h"

#include <sys/stat.h>  // stat

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <unordered_map>

#include "console/failure_text.h"
#include "console/messages.h"
#include "job/render_job.h"
#include "melody.h"
#include "output/deferred_close.h"
#include "runtime/stop_request.h"
#include "runtime/worker_threads.h"

namespace melody::program {

namespace {

// Only the last extension goes: "a/song.v2.txt" gives "song.v2.wav", and ".song" gives
// ".song.wav".
std::string output_name(const std::string& input) {
  const std::size_t slash = input.rfind('/');
  const std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".wav";
}

std::string summary(std::int64_t written, std::int64_t failed, std::int64_t samples,
                    double seconds_taken) {
  char figures[96];
  std::snprintf(figures, sizeof figures, "%.3f s of sound in %.2f s",
                static_cast<double>(samples) / static_cast<double>(sample_rate), seconds_taken);
  return count_of(written, "file") + " written, " + std::to_string(failed) + " failed, " + figures;
}

// Empty when `path` is a directory, else why it cannot take the outputs.
std::optional<SystemFailure> unusable_directory(const std::string& path) {
  // stat follows symbolic links, so a link to a directory passes; errno is read only after stat
  // has failed.
  struct stat directory {};
  const int reason = ::stat(path.c_str(), &directory) != 0 ? errno
                     : !S_ISDIR(directory.st_mode)         ? ENOTDIR
                                                           : 0;
  if (reason == 0) {
    return std::nullopt;
  }
  return SystemFailure{SystemFailure::Action::write_into, path, false, reason};
}

}  // namespace

// `out_dir` must not be empty, since its last character is read. At the first clash `paths` stops
// at the clashing entry, so it is complete only when `clash` was not set.
BatchOutputs batch_outputs(const std::vector<std::string>& inputs, const std::string& out_dir) {
  const std::string directory = out_dir.back() == '/' ? out_dir : out_dir + "/";
  std::unordered_map<std::string, std::size_t> first_input;
  BatchOutputs outputs;
  outputs.paths.reserve(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string& path = outputs.paths.emplace_back(directory + output_name(inputs[i]));
    // emplace keeps the earlier entry, so on a duplicate `entry` still gives the index of the
    // first input with this path.
    const auto [entry, added] = first_input.emplace(path, i);
    if (!added) {
      outputs.clash = "inputs \"" + inputs[entry->second] + "\" and \"" + inputs[i] +
                      "\" would both be written to \"" + path + "\"";
      return outputs;
    }
  }
  return outputs;
}

int run_batch(const Batch& batch, const JobSettings& settings) {
  if (const std::optional<SystemFailure> unusable = unusable_directory(batch.out_dir)) {
    print_message(describe(*unusable));
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::size_t files = batch.inputs.size();
  // Whole files on as many threads as there are files, and what is left
  // over shared among the notes of each.
  const auto file_threads = static_cast<unsigned>(std::min<std::size_t>(batch.jobs, files));
  // With 8 jobs and 3 files, 3 threads take files and each file gets 2 for its notes; with 100
  // files it is 8 and 1. Both `jobs` and the number of inputs must be at least 1, or this divides
  // by zero.
  const unsigned note_threads = std::max(1U, batch.jobs / file_threads);

  ProgressCounters progress;
  progress.files_total = static_cast<std::int64_t>(files);
  std::atomic<std::int64_t> written{0};
  std::atomic<std::int64_t> samples{0};
  {
    DeferredClose closer;  // outlives the pool and its jobs
    const ProgressDisplay display(progress, batch.progress);
    WorkerPool pool(file_threads);
    report_thread_start(pool);
    pool.run(files, [&](std::size_t i) {
      if (stop_signal() != 0) {
        return;  // stopping: no more files
      }
      const RenderResult result =
          render_job(batch.inputs[i], batch.outputs[i], settings, note_threads, progress, closer);
      if (result.failure) {
        print_message(batch.inputs[i] + ": " + describe(*result.failure));
      } else {
        ++written;
        samples += result.samples;
      }
    });
  }
  const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
  // Inputs passed over after a stop signal were not written either, so they count as failed and
  // make the status 1.
  const std::int64_t failed = static_cast<std::int64_t>(files) - written.load();
  if (!batch.quiet) {
    print_status(summary(written.load(), failed, samples.load(), taken.count()));
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace melody::program
