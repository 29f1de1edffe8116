// Where a batch writes each input, and inputs that would share an output.
#ifndef MELODY_PROGRAM_JOB_OUTPUT_NAMES_H
#define MELODY_PROGRAM_JOB_OUTPUT_NAMES_H

#include <optional>
#include <string>
#include <string_view>

#include "job/input_list.h"
#include "runtime/failure.h"

namespace melody::program {

// `out_dir` ending in one '/', to which output names are appended.
std::string output_directory(const std::string& out_dir);

// DIRECTORY<name of `input` without its extension>.wav, for a `directory`
// from output_directory.
std::string output_path(const std::string& directory, std::string_view input);

// When two of `inputs` would be written to one output in `out_dir`, the
// first such input of the list, the earlier one it meets and their output.
// Takes a few bytes an input beside the list, and time in proportion to
// its length.
std::optional<host::OutputNameClash> output_name_clash(const PathList& inputs,
                                                       const std::string& out_dir);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_OUTPUT_NAMES_H
