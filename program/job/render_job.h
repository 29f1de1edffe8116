// One input rendered to one WAV output, start to end.
#ifndef MELODY_PROGRAM_JOB_RENDER_JOB_H
#define MELODY_PROGRAM_JOB_RENDER_JOB_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/progress.h"
#include "job/manifest.h"
#include "job/settings.h"
#include "output/deferred_close.h"
#include "runtime/failure.h"

namespace melody::program {

struct RenderResult {
  std::optional<host::Failure> failure;  // why nothing was written, when nothing was
  std::int64_t notes = 0;                // lines (or MIDI notes) of each kind
  std::int64_t rests = 0;
  std::int64_t chords = 0;
  std::int64_t samples = 0;
  std::string sha256{};  // of the written file, when the settings ask for it
  // With --labels: the labels file written beside it, and its SHA-256.
  std::string labels{};
  std::string labels_sha256{};
  // With --stems: each stem written, in the order of its group's number.
  std::vector<WrittenStemFile> stems{};
  // What was said of the input beside its result, without its name (a
  // written file's only).
  std::vector<std::string> notices{};
};

// Reads `input` ("-": standard input), renders it with `settings` on
// `threads` threads and writes it to `output` ("-": standard output) as
// it is rendered, each final stretch encoded and written while the next
// is mixed, so that memory does not grow with the output's length. The
// input is read and placed before the output is opened, so a bad input
// never touches it; a file is written through a temporary file that only
// a whole render renames over it. What a MIDI file dropped, a --unit that
// it ignores, and an input that reads as something other than it may mean
// (one line of CR-ended lines, an empty WAV file) are said on standard
// error unless the settings keep notices quiet, and are in the result.
// With settings.labels, the labels go to host::labels_path(output) once
// the output is written, and with settings.stems_dir each stem of a MIDI
// file (and its labels) into that folder after them; a score fails there.
// Counts into `progress`; a file that the output replaces is closed on
// `closer`'s threads. Never throws.
RenderResult render_job(const std::string& input, const std::string& output,
                        const JobSettings& settings, unsigned threads, ProgressCounters& progress,
                        host::DeferredClose& closer);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_RENDER_JOB_H
