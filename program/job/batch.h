// Many music files rendered into one directory in one run.
#ifndef MELODY_PROGRAM_JOB_BATCH_H
#define MELODY_PROGRAM_JOB_BATCH_H

#include <string>
#include <vector>

#include "console/progress.h"
#include "job/input_list.h"
#include "job/output_names.h"
#include "job/settings.h"

namespace melody::program {

struct Batch {
  PathList inputs;  // each written where `naming` says, in out_dir, as .wav or .flac
  std::string out_dir;
  OutputNaming naming;
  unsigned jobs = 1;  // threads that render, shared among files and their notes
  ProgressMode progress = ProgressMode::off;
  bool quiet = false;          // no closing summary
  bool skip_existing = false;  // an input whose output is a whole WAV is skipped, not read
  std::string manifest;        // the manifest file to append to; empty: none
};

// Renders every input of `batch` to its output with `settings`, files in
// parallel over the jobs; a file that fails is reported and the rest go
// on. Each input's line goes to the manifest as it finishes. Prints the
// closing summary unless quiet, with the skipped files when skipping. The
// exit status (job/exit_status.h): success when every file was written or
// skipped, failure otherwise (also when the manifest could not be written).
int render_batch(const Batch& batch, const JobSettings& settings);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_BATCH_H
