// Whether an output is already done, for a batch that skips those.
#ifndef MELODY_PROGRAM_JOB_FINISHED_OUTPUT_H
#define MELODY_PROGRAM_JOB_FINISHED_OUTPUT_H

#include <string>

#include "melody.h"  // SampleRate

namespace melody::program {

// True when `path` is (or links to) a regular file that melody wrote whole:
// its header is the one melody writes at `rate` for as many samples as the
// file's length holds. An empty or cut file, left by a crash or a full disk, a
// directory, a dangling link or any other file is not done.
bool holds_whole_wav(const std::string& path, SampleRate rate = SampleRate{});

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_FINISHED_OUTPUT_H
