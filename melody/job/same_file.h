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
std::optional<host::SameFileFailure> output_overwriting_input(
    const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

// `path` as one of `outputs`: the same name in the same directory, or the
// same existing file; for a file written beside the outputs, such as the
// manifest of a batch.
std::optional<host::SameFileFailure> path_among_outputs(const std::string& path,
                                                        const std::vector<std::string>& outputs);

// The list of inputs `list` ("-": standard input) and the manifest
// `manifest` ("-": standard output; empty: none) as one existing file.
std::optional<host::SameFileFailure> list_is_manifest(const std::string& list,
                                                      const std::string& manifest);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_SAME_FILE_H
