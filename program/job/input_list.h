// The inputs of a batch read from a file, for lists too long for a command
// line.
#ifndef MELODY_PROGRAM_JOB_INPUT_LIST_H
#define MELODY_PROGRAM_JOB_INPUT_LIST_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/failure.h"

namespace melody::program {

// Paths end to end in one buffer, and where each ends: a list of millions
// costs its own bytes and eight more an entry, not a string object each.
class PathList {
 public:
  void add(std::string_view path);
  // Room for `bytes` more bytes of paths, so that a list of known size is
  // not copied as its buffer grows.
  void reserve_more(std::size_t bytes) { bytes_.reserve(bytes_.size() + bytes); }
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const;

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;  // entry i is bytes_[ends_[i - 1], ends_[i])
};

// A list read by lines that holds a NUL byte, most likely one that
// `find -print0` wrote: its entries would be cut short at the NUL when
// opened, so the list is refused whole.
struct NulInList {
  std::string list;  // as given, "-" for standard input
  std::int64_t line = 0;
};

using ListFailure = std::variant<host::SystemFailure, NulInList, host::OutOfMemory>;

// Adds to `paths` the paths in `list` ("-": standard input), one per line,
// or apart by NUL bytes when `null_separated` (as `find -print0` writes
// them). Empty entries are left out; a path is otherwise taken byte for
// byte. An entry "-" names the file ./- (a list names files, never
// standard input). Empty, or the failed open or read, or the first line
// that holds a NUL, or memory running out, which names the list.
std::optional<ListFailure> read_input_list(const std::string& list, bool null_separated,
                                           PathList& paths);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_INPUT_LIST_H
