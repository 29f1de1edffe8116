/*
 * Takes one input from file to finished output and turns every outcome into a RenderResult.
 * render_job is the outer guard: it calls run_job, which loads the score, reports its notices and
 * hands it to render_and_write. There the audio is written first, then its labels, then the stems,
 * which need the divisor that came out of the mix. Failures of loading and writing travel back as
 * values, while exceptions are caught at two levels. The progress counters and the deferred closer
 * belong to the caller and are passed down to the steps that use them.
 */
#include "job/render_job.h"

#include <array>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>  // std::call_once
#include <variant>

#include "console/messages.h"
#include "console/thread_start_report.h"
#include "input/file_input.h"
#include "input/read_input.h"
#include "job/output_directory.h"
#include "melody.h"
#include "output/audio_writer.h"
#include "output/destination.h"
#include "output/labels.h"
#include "output/stale_temporaries.h"
#include "output/stems.h"
#include "runtime/worker_threads.h"
#include "words/counts.h"
#include "words/input_notices.h"

namespace melody::program {

namespace {

// What a host says of the input beside its result, named `name` (none
// when empty): a --unit that a MIDI file ignores, the rest of a line that
// was read without it, what a MIDI file dropped, and what reads as
// something other than it may have meant.
std::vector<std::string> notices_of(const std::string& name, const host::LoadedScore& score,
                                    const JobSettings& settings, bool with_unit) {
  std::vector<std::string> notices;
  // `with_unit` lets the caller hold back this one notice while the others still come through.
  if (score.midi && settings.unit_given && with_unit) {
    notices.push_back(host::unit_notice("--unit", name));
  }
  for (std::string& notice : host::ignored_rest_notices(name, score)) {
    notices.push_back(std::move(notice));
  }
  // Each of these gives one string, where empty means there is nothing to say. The list's elements
  // are const, so they are copied, not moved.
  for (const std::string& notice :
       {host::dropped_notice(name, score), host::ignored_events_notice(name, score),
        host::line_end_notice(name, score), host::empty_wav_notice(name, score)}) {
    if (!notice.empty()) {
      notices.push_back(notice);
    }
  }
  return notices;
}

// Says the notices on standard error, the --unit one once a process, unless
// they are kept quiet; the notices without the input's name, for its result.
std::vector<std::string> report_notices(const std::string& input, const host::LoadedScore& score,
                                        const JobSettings& settings) {
  static std::atomic<bool> unit_reported{false};
  if (!settings.quiet_notices) {
    // The order of the tests matters: exchange runs only for a MIDI file with a unit given, so an
    // ordinary score does not use up the one report. If two jobs get here together, exchange
    // returns false to just one of them.
    const bool with_unit = score.midi && settings.unit_given && !unit_reported.exchange(true);
    for (const std::string& notice :
         notices_of(host::input_name(input), score, settings, with_unit)) {
      print_message(notice);
    }
  }
  // The result gets the --unit notice for each MIDI file it applies to, even when standard error
  // was quiet or had it from an earlier job.
  return notices_of("", score, settings, true);
}

host::Destination destination_of(const std::string& output) {
  return output == "-" ? host::Destination{"", true} : host::Destination{output, false};
}

// Writes the stems of `score` into settings.stems_dir (made when missing),
// each divided by the mix's `divisor`, with their labels where asked;
// `header` is the mix's. Empty, or the first failure.
std::optional<host::Failure> write_stems(const host::LoadedScore& score, const std::string& output,
                                         const JobSettings& settings,
                                         const host::AudioHeader& header, float divisor,
                                         const TaskRunner& runner, host::DeferredClose& closer,
                                         std::vector<WrittenStemFile>& stems) {
  // The folder has to exist before it is searched for leftovers and before the first stem is
  // opened.
  if (std::optional<host::SystemFailure> failure = make_output_directory(settings.stems_dir)) {
    return std::move(*failure);
  }
  // What a killed run left there would stay for good; one look a run (a
  // run has one folder of stems) spares a batch's jobs a look each.
  static std::once_flag stale_removed;
  // Jobs arriving during the first call wait for it to end, so no stem is written here before the
  // clean-up is over.
  std::call_once(stale_removed, [&] { host::remove_stale_temporaries(settings.stems_dir); });
  const RenderSettings render_settings = settings.render_settings();
  for (const host::StemGroup& group :
       host::stem_groups(score.schedule.notes, score.origins, settings.stem_by)) {
    // The entry is filled in place through this reference, which stays valid because the next one
    // is added only in the next round. After a failure the list ends in a half-filled entry, which
    // the caller drops with its result.
    WrittenStemFile& stem = stems.emplace_back();
    stem.group = group.name;
    stem.path = host::stem_path(settings.stems_dir, output, group.name, settings.format.container);
    // The stem is given the whole score's length, not that of its own notes, so it matches the
    // header shared with the mix.
    host::WrittenStem written =
        host::write_stem(stem.path, header, group.notes, score.schedule.length, render_settings,
                         runner, divisor, settings.sync, &closer);
    if (written.failure) {
      return std::move(*written.failure);
    }
    stem.sha256 = std::move(written.sha256);
    if (settings.labels) {
      stem.labels = host::labels_path(stem.path);
      host::WrittenLabels labels =
          host::write_labels(stem.labels, group.notes, group.origins, render_settings,
                             score.schedule.length, settings.sync, &closer);
      if (labels.failure) {
        return std::move(*labels.failure);
      }
      stem.labels_sha256 = std::move(labels.sha256);
    }
  }
  return std::nullopt;
}

// Renders the loaded score and writes it as it is rendered. The failures
// of the library calls come as exceptions; the writes' as values.
RenderResult render_and_write(const host::LoadedScore& score, const std::string& output,
                              const JobSettings& settings, unsigned threads,
                              ProgressCounters& progress, host::DeferredClose& closer) {
  const std::int64_t length = score.schedule.length;
  // The length is known only once the score is loaded, so the planned totals grow as jobs reach
  // this point.
  progress.samples_planned += length;
  ++progress.files_planned;

  // One pool serves the mix and then the stems, one after another.
  host::WorkerPool pool(threads);
  report_thread_start(pool);
  const RenderSettings render_settings = settings.render_settings();
  const host::AudioHeader header = host::audio_header(length, render_settings, settings.format);
  const bool stems = !settings.stems_dir.empty();
  // Checked before the output is opened, so a score refused here leaves an existing output as it
  // was.
  if (stems && !score.midi) {
    return RenderResult{host::ThrownFailure{
        host::ThrownFailure::Source::other,
        "--stems needs a MIDI file: a score has no channels, tracks or programs"}};
  }
  // Filled by open when it returns null; the branch below dereferences it without a further check.
  std::optional<host::SystemFailure> failure;
  const std::unique_ptr<host::OpenOutput> opened =
      host::OpenOutput::open(destination_of(output), settings.sync, &closer, failure);
  if (!opened) {
    return RenderResult{std::move(*failure)};
  }
  const auto count_samples = [&](std::int64_t samples) { progress.samples_rendered += samples; };
  // Stays 1 for a plain render. With stems, write_mix receives it and write_stems then uses it, so
  // the mix has to come first.
  float divisor = 1.0F;
  host::WrittenAudio written =
      stems ? host::write_mix(*opened, header, score.schedule.notes, length, render_settings,
                              pool.runner(), settings.digest, count_samples, divisor)
            : host::write_render(*opened, header, score.schedule.notes, length, render_settings,
                                 pool.runner(), settings.digest, count_samples);
  if (written.failure) {
    return RenderResult{std::move(*written.failure)};
  }
  RenderResult result;
  // From here on a failure returns a fresh RenderResult, so the names and hashes gathered so far
  // are not passed on.
  if (settings.labels) {
    result.labels = host::labels_path(output);
    host::WrittenLabels labels =
        host::write_labels(result.labels, score.schedule.notes, score.origins, render_settings,
                           length, settings.sync, &closer);
    if (labels.failure) {
      return RenderResult{std::move(*labels.failure)};
    }
    result.labels_sha256 = std::move(labels.sha256);
  }
  if (stems) {
    if (std::optional<host::Failure> stem_failure = write_stems(
            score, output, settings, header, divisor, pool.runner(), closer, result.stems)) {
      return RenderResult{std::move(*stem_failure)};
    }
  }
  result.notes = score.note_count;
  result.rests = score.rest_count;
  result.chords = score.chord_count;
  // The length of the one output; stems do not add to it.
  result.samples = length;
  result.sha256 = std::move(written.sha256);
  return result;
}

RenderResult run_job(const std::string& input, const std::string& output,
                     const JobSettings& settings, unsigned threads, ProgressCounters& progress,
                     host::DeferredClose& closer) {
  std::variant<host::LoadedScore, host::Failure> loaded =
      host::load_score(input, settings.unit_seconds, settings.render_settings());
  if (host::Failure* failure = std::get_if<host::Failure>(&loaded)) {
    return RenderResult{std::move(*failure)};
  }
  // Bound outside the try block because the out-of-memory handler reads the score's note count and
  // length.
  const host::LoadedScore& score = std::get<host::LoadedScore>(loaded);
  // Said before rendering, so they reach standard error even when the render fails; the result
  // carries them only on success.
  std::vector<std::string> notices = report_notices(input, score, settings);
  try {
    RenderResult result = render_and_write(score, output, settings, threads, progress, closer);
    if (!result.failure) {
      result.notices = std::move(notices);
    }
    return result;
  } catch (const std::bad_alloc&) {
    // Has to stand before the std::exception handler, which would otherwise take it, as bad_alloc
    // derives from that class.
    return RenderResult{host::OutOfMemory{
        "rendering " +
        host::count_of(static_cast<std::int64_t>(score.schedule.notes.size()), "note") + " into " +
        host::sound_length(score.schedule.length, settings.rate) + " of sound"}};
  } catch (const std::exception& failure) {
    return RenderResult{host::ThrownFailure{host::ThrownFailure::Source::other, failure.what()}};
  }
}

}  // namespace

RenderResult render_job(const std::string& input, const std::string& output,
                        const JobSettings& settings, unsigned threads, ProgressCounters& progress,
                        host::DeferredClose& closer) {
  RenderResult result;
  // Catches what run_job's own handlers do not cover: exceptions from loading or from the notices,
  // and one thrown while a handler there builds its message. The size of the score is not known
  // here, so the text is shorter.
  try {
    result = run_job(input, output, settings, threads, progress, closer);
  } catch (const std::bad_alloc&) {
    result = RenderResult{host::OutOfMemory{"rendering"}};
  } catch (const std::exception& failure) {
    result = RenderResult{host::ThrownFailure{host::ThrownFailure::Source::other, failure.what()}};
  }
  // Reached after success and failure alike, so a failed job counts as done too.
  ++progress.files_done;
  return result;
}

}  // namespace melody::program
