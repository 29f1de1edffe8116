#include "job/input_list.h"

#include <fcntl.h>   // open
#include <unistd.h>  // read, close

#include <cerrno>
#include <string_view>

namespace melody::program {

namespace {

constexpr std::size_t read_piece = std::size_t{1} << 16;

// Adds the entry `path` of a list: empty ones are left out, "-" is ./-.
void add_path(std::string&& path, std::vector<std::string>& paths) {
  if (!path.empty()) {
    paths.push_back(path == "-" ? "./-" : std::move(path));
  }
}

// The paths of the list read from `fd` to its end; 0 or the errno value
// of the read that failed. Counts the lines read up to the first that
// holds a NUL byte into `nul_line`, which stays 0 when there is none (or
// when NUL is the separator).
int read_paths(int fd, char separator, std::vector<std::string>& paths, std::int64_t& nul_line) {
  std::int64_t line = 1;
  std::string entry;
  char piece[read_piece];
  for (;;) {
    const ssize_t got = ::read(fd, piece, sizeof piece);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return errno;
    }
    if (got == 0) {
      add_path(std::move(entry), paths);  // a last entry without its separator
      return 0;
    }
    for (const char byte : std::string_view(piece, static_cast<std::size_t>(got))) {
      if (byte == '\0' && nul_line == 0) {
        nul_line = line;
      }
      line += byte == '\n' ? 1 : 0;
      if (byte == separator) {
        add_path(std::move(entry), paths);
        entry.clear();
      } else {
        entry += byte;
      }
    }
  }
}

}  // namespace

std::variant<std::vector<std::string>, host::SystemFailure, NulInList> read_input_list(
    const std::string& list, bool null_separated) {
  using Action = host::SystemFailure::Action;
  const bool standard_input = list == "-";
  const int fd = standard_input ? STDIN_FILENO : ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return host::SystemFailure{Action::open, list, false, errno};
  }
  std::vector<std::string> paths;
  std::int64_t nul_line = 0;
  const int error = read_paths(fd, null_separated ? '\0' : '\n', paths, nul_line);
  if (!standard_input) {
    ::close(fd);
  }
  if (error != 0) {
    return host::SystemFailure{Action::read, standard_input ? "" : list, standard_input, error};
  }
  if (!null_separated && nul_line != 0) {
    return NulInList{list, nul_line};
  }
  return paths;
}

}  // namespace melody::program
