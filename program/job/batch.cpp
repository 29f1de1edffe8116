#include "job/batch.h"

#include <sys/stat.h>  // stat

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <unordered_set>

#include "console/messages.h"
#include "console/thread_start_report.h"
#include "job/exit_status.h"
#include "job/manifest.h"
#include "job/output_directory.h"
#include "job/output_names.h"
#include "job/render_job.h"
#include "melody.h"
#include "output/audio_writer.h"
#include "output/deferred_close.h"
#include "output/labels.h"
#include "output/stale_temporaries.h"
#include "output/stop_report.h"
#include "runtime/stop_request.h"
#include "runtime/worker_threads.h"
#include "words/counts.h"
#include "words/failure_words.h"

namespace melody::program {

namespace {

struct BatchCounts {
  std::atomic<std::int64_t> written{0};
  std::atomic<std::int64_t> skipped{0};
  std::atomic<std::int64_t> samples{0};
  std::atomic<std::int64_t> with_notices{0};
};

// "3 files written, 2 skipped, 0 failed, 1 with notices, ..."; the
// skipped only when skipping, the notices only when there are some.
std::string summary(const BatchCounts& counts, std::int64_t failed, bool skipping,
                    double seconds_taken, SampleRate rate) {
  char figures[96];
  std::snprintf(figures, sizeof figures, "%.3f s of sound in %.2f s",
                static_cast<double>(counts.samples.load()) / static_cast<double>(rate.hz),
                seconds_taken);
  std::string text = host::count_of(counts.written.load(), "file") + " written, ";
  if (skipping) {
    text += std::to_string(counts.skipped.load()) + " skipped, ";
  }
  text += std::to_string(failed) + " failed, ";
  if (counts.with_notices.load() > 0) {
    text += std::to_string(counts.with_notices.load()) + " with notices, ";
  }
  return text + figures;
}

// What every input of a running batch shares.
struct BatchWork {
  const Batch& batch;
  const JobSettings& settings;
  unsigned note_threads;
  ProgressCounters& progress;
  host::DeferredClose& closer;
  BatchCounts& counts;
  Manifest& manifest;
  std::mutex swept_lock;
  std::unordered_set<std::string> swept;  // kept folders rid of stale temporary files
};

// The folder of the output, made when the batch keeps the inputs' folders,
// and rid of what killed runs left there the first time it is met.
std::optional<host::SystemFailure> make_output_folder(BatchWork& work,
                                                      const ManifestRecord& record) {
  if (!work.batch.naming.keeps_folders()) {
    return std::nullopt;
  }
  const std::size_t slash = record.output.rfind('/');
  if (slash + 1 <= work.batch.naming.directory().size()) {
    return std::nullopt;  // straight in the output folder, made and swept
  }
  std::string folder = record.output.substr(0, slash);
  if (std::optional<host::SystemFailure> unusable = make_output_directory(folder)) {
    return unusable;
  }
  const std::lock_guard<std::mutex> hold(work.swept_lock);
  if (work.swept.insert(folder).second) {
    host::remove_stale_temporaries(folder);
  }
  return std::nullopt;
}

// Whether an earlier run left what this one would write for an input: its
// output whole and, where labels are asked for, its labels file, which
// appears only whole (it is renamed into place once written).
bool already_written(const BatchWork& work, const std::string& output) {
  if (!host::holds_whole_audio_file(output, work.settings.rate, work.settings.format,
                                    work.settings.channels)) {
    return false;
  }
  struct stat labels {};
  return !work.settings.labels ||
         (::stat(host::labels_path(output).c_str(), &labels) == 0 && S_ISREG(labels.st_mode));
}

// Input `i` of the batch, skipped, written or failed, counted and recorded.
void run_input(BatchWork& work, std::size_t i) {
  const Batch& batch = work.batch;
  if (host::stop_signal() != 0) {
    return;  // stopping: no more files
  }
  host::count_started_input();
  ManifestRecord record;
  record.input = batch.inputs[i];
  record.format = host::container_name(work.settings.format.container);
  record.sample_format = host::sample_format_name(work.settings.format.samples);
  record.output = batch.naming.path_of(record.input);
  if (batch.skip_existing && already_written(work, record.output)) {
    ++work.counts.skipped;
    ++work.progress.files_done;
    record.status = ManifestRecord::Status::skipped;
  } else if (std::optional<host::SystemFailure> unusable = make_output_folder(work, record)) {
    record.status = ManifestRecord::Status::failed;
    record.message = describe(*unusable);
    print_message(record.input + ": " + record.message);
  } else {
    RenderResult result = render_job(record.input, record.output, work.settings, work.note_threads,
                                     work.progress, work.closer);
    if (result.failure && host::stop_signal() != 0) {
      return;  // interrupted, not failed: the manifest leaves it for the next run
    }
    if (result.failure) {
      record.status = ManifestRecord::Status::failed;
      record.message = describe(*result.failure);
      print_message(record.input + ": " + record.message);
    } else {
      ++work.counts.written;
      work.counts.samples += result.samples;
      record.samples = result.samples;
      record.rate = work.settings.rate.hz;
      record.sha256 = std::move(result.sha256);
      record.labels = std::move(result.labels);
      record.labels_sha256 = std::move(result.labels_sha256);
      record.stems = std::move(result.stems);
      if (!result.notices.empty()) {
        ++work.counts.with_notices;
      }
      record.notices = std::move(result.notices);
    }
  }
  if (work.manifest.is_open()) {
    work.manifest.add(record);
  }
}

}  // namespace

int render_batch(const Batch& batch, const JobSettings& settings) {
  if (const std::optional<host::SystemFailure> unusable = make_output_directory(batch.out_dir)) {
    print_message(describe(*unusable));
    return exit_failure;
  }
  // What a killed run left in the folder would stay there for good.
  host::remove_stale_temporaries(batch.out_dir);
  Manifest manifest;
  JobSettings job = settings;
  host::FlushGroup flush_group;  // outlives the jobs that flush through it
  job.sync.group = &flush_group;
  if (!batch.manifest.empty()) {
    if (const std::optional<host::SystemFailure> unusable = manifest.open(batch.manifest)) {
      print_message(describe(*unusable));
      return exit_failure;
    }
    job.digest = true;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::size_t files = batch.inputs.size();
  // Whole files on as many threads as there are files (a shard may have
  // none), and what is left over shared among the notes of each.
  const auto file_threads = static_cast<unsigned>(std::clamp<std::size_t>(files, 1, batch.jobs));
  const unsigned note_threads = std::max(1U, batch.jobs / file_threads);

  ProgressCounters progress;
  progress.files_total = static_cast<std::int64_t>(files);
  progress.sample_rate = settings.rate.hz;
  BatchCounts counts;
  if (!batch.quiet) {
    host::report_on_stop(static_cast<std::int64_t>(files));
  }
  {
    host::DeferredClose closer;  // outlives the pool and its jobs
    BatchWork work{batch, job, note_threads, progress, closer, counts, manifest, {}, {}};
    const ProgressDisplay display(progress, batch.progress);
    host::WorkerPool pool(file_threads);
    report_thread_start(pool);
    pool.run(files, [&](std::size_t i) { run_input(work, i); });
  }
  const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
  const std::int64_t failed =
      static_cast<std::int64_t>(files) - counts.written.load() - counts.skipped.load();
  const std::optional<host::SystemFailure> manifest_failure = manifest.close();
  if (manifest_failure) {
    print_message(describe(*manifest_failure));
  }
  if (!batch.quiet) {
    print_status(summary(counts, failed, batch.skip_existing, taken.count(), settings.rate));
  }
  return failed == 0 && !manifest_failure ? exit_success : exit_failure;
}

}  // namespace melody::program
