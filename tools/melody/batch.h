// Many music files rendered into one directory in one run.
#ifndef MELODY_PROGRAM_BATCH_H
#define MELODY_PROGRAM_BATCH_H

#include <string>
#include <vector>

#include "options.h"

namespace melody::program {

// DIR/<name of each input without its extension>.wav. False, naming both,
// when two inputs would be written to the same output.
bool batch_outputs(const std::vector<std::string>& inputs, const std::string& out_dir,
                   std::vector<std::string>& outputs, std::string& error);

// Renders every input of `options` to its output in `outputs`, files in
// parallel over the jobs; a file that fails is reported and the rest go
// on. Prints the closing summary unless quiet. The exit status: 0 when
// every file was written, 1 otherwise.
int run_batch(const Options& options, const std::vector<std::string>& outputs);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_BATCH_H
