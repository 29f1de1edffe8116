// The folder that a batch writes into, made when it is missing.
#ifndef MELODY_PROGRAM_JOB_OUTPUT_DIRECTORY_H
#define MELODY_PROGRAM_JOB_OUTPUT_DIRECTORY_H

#include <optional>
#include <string>

#include "runtime/failure.h"

namespace melody::program {

// Makes `path` with the folders above it that are missing, as mkdir -p
// does (under the umask; a folder that another run makes at the same time
// is no failure). Empty when `path` is then a directory, else the folder
// that could not be made, or why `path` cannot take the outputs.
std::optional<host::SystemFailure> make_output_directory(const std::string& path);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_OUTPUT_DIRECTORY_H
