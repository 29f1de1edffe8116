// Outputs that would overwrite an input.
#ifndef MELODY_PROGRAM_JOB_SAME_FILE_H
#define MELODY_PROGRAM_JOB_SAME_FILE_H

#include <optional>
#include <string>
#include <vector>

#include "runtime/failure.h"

namespace melody::program {

// The first output that is the same file (device and inode) as an input,
// a link to one included, or "-" whose standard input is that file;
// only outputs that exist as regular files count. `outputs` "-" is
// standard output, which is never checked.
std::optional<SameFileFailure> output_overwriting_input(const std::vector<std::string>& inputs,
                                                        const std::vector<std::string>& outputs);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_SAME_FILE_H
