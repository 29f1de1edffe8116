#include "job/input_list.h"

#include <fcntl.h>     // open
#include <sys/stat.h>  // fstat
#include <unistd.h>    // read, close

#include <algorithm>  // std::count, std::min
#include <cerrno>
#include <new>  // std::bad_alloc

namespace melody::program {

void PathList::add(std::string_view path) {
  bytes_.append(path);
  ends_.push_back(bytes_.size());
}

std::string_view PathList::operator[](std::size_t i) const {
  const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(bytes_).substr(begin, ends_[i] - begin);
}

namespace {

constexpr std::size_t read_piece = std::size_t{1} << 16;
constexpr std::size_t most_reserved = std::size_t{1} << 30;

// Adds the entry `path` of a list: empty ones are left out, "-" is ./-.
void add_entry(std::string_view path, PathList& paths) {
  if (!path.empty()) {
    paths.add(path == "-" ? std::string_view("./-") : path);
  }
}

// The paths of the list read from `fd` to its end; 0 or the errno value
// of the read that failed. Only an entry cut by the end of a read piece is
// copied before it is added. For a list by lines, the line of the first
// NUL byte goes into `nul_line`, which stays 0 when there is none.
int read_paths(int fd, char separator, PathList& paths, std::int64_t& nul_line) {
  std::int64_t lines_before = 0;  // line feeds in the pieces read so far
  std::string cut_entry;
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
      add_entry(cut_entry, paths);  // a last entry without its separator
      return 0;
    }
    std::string_view rest(piece, static_cast<std::size_t>(got));
    if (separator == '\n' && nul_line == 0) {
      if (const std::size_t nul = rest.find('\0'); nul != std::string_view::npos) {
        nul_line = lines_before + std::count(rest.begin(), rest.begin() + nul, '\n') + 1;
      }
      lines_before += std::count(rest.begin(), rest.end(), '\n');
    }
    for (std::size_t end = rest.find(separator); end != std::string_view::npos;
         end = rest.find(separator)) {
      if (cut_entry.empty()) {
        add_entry(rest.substr(0, end), paths);
      } else {
        cut_entry.append(rest.substr(0, end));
        add_entry(cut_entry, paths);
        cut_entry.clear();
      }
      rest.remove_prefix(end + 1);
    }
    cut_entry.append(rest);
  }
}

}  // namespace

std::optional<ListFailure> read_input_list(const std::string& list, bool null_separated,
                                           PathList& paths) {
  using Action = host::SystemFailure::Action;
  const bool standard_input = list == "-";
  const int fd = standard_input ? STDIN_FILENO : ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int reason = errno;  // before the path is copied, which may allocate
    return host::SystemFailure{Action::open, list, false, reason};
  }
  std::int64_t nul_line = 0;
  int error = 0;
  bool out_of_memory = false;
  try {
    // A list file's size is about the room its paths take; bounded, since
    // a sparse file of separators takes none.
    struct stat file {};
    if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_size > 0) {
      paths.reserve_more(std::min(static_cast<std::size_t>(file.st_size), most_reserved));
    }
    error = read_paths(fd, null_separated ? '\0' : '\n', paths, nul_line);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  if (!standard_input) {
    ::close(fd);
  }
  if (out_of_memory) {
    paths = PathList();  // room for the message
    return host::OutOfMemory{"reading the input list " + (standard_input
                                                              ? std::string("on standard input")
                                                              : "\"" + list + "\"")};
  }
  if (error != 0) {
    return host::SystemFailure{Action::read, standard_input ? "" : list, standard_input, error};
  }
  if (nul_line != 0) {
    return NulInList{list, nul_line};
  }
  return std::nullopt;
}

}  // namespace melody::program
