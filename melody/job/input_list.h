// The inputs of a batch read from a file, for lists too long for a command
// line.
#ifndef MELODY_PROGRAM_JOB_INPUT_LIST_H
#define MELODY_PROGRAM_JOB_INPUT_LIST_H

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "runtime/failure.h"

namespace melody::program {

// A list read by lines that holds a NUL byte, most likely one that
// `find -print0` wrote: its entries would be cut short at the NUL when
// opened, so the list is refused whole.
struct NulInList {
  std::string list;  // as given, "-" for standard input
  std::int64_t line = 0;
};

// The paths in `list` ("-": standard input), one per line, or apart by NUL
// bytes when `null_separated` (as `find -print0` writes them). Empty
// entries are left out; a path is otherwise taken byte for byte. An entry
// "-" names the file ./- (a list names files, never standard input). The
// paths, the failed open or read, or the first line that holds a NUL.
std::variant<std::vector<std::string>, host::SystemFailure, NulInList> read_input_list(
    const std::string& list, bool null_separated);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_INPUT_LIST_H
