// Many music files rendered into one directory in one run.
#ifndef MELODY_PROGRAM_JOB_BATCH_H
#define MELODY_PROGRAM_JOB_BATCH_H

#include <string>
#include <vector>

#include "console/progress.h"
#include "job/settings.h"

namespace melody::program {

struct BatchOutputs {
  std::vector<std::string> paths;  // one for each input, in their order
  std::string clash;               // when two inputs would share one, the message naming them
};

// DIR/<name of each input without its extension>.wav.
BatchOutputs batch_outputs(const std::vector<std::string>& inputs, const std::string& out_dir);

struct Batch {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;  // from batch_outputs
  std::string out_dir;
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
// exit status: 0 when every file was written or skipped, 1 otherwise (also
// when the manifest could not be written).
int run_batch(const Batch& batch, const JobSettings& settings);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_BATCH_H
