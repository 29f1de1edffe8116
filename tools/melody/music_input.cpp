#include "music_input.h"

#include <fcntl.h>   // open
#include <unistd.h>  // read, close, unlink

#include <cerrno>
#include <cstdlib>  // mkstemp, getenv
#include <stdexcept>

#include "descriptor_io.h"
#include "messages.h"
#include "temporary_files.h"

namespace melody::program {

namespace {

// Why `path` cannot be opened or read, found by trying again the way the
// library reads it; 0 when no reason shows. Non-blocking, so that a FIFO
// with no writer does not hang the diagnosis.
int read_failure_reason(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  char byte = 0;
  ssize_t got = 0;
  do {
    got = ::read(fd, &byte, 1);
  } while (got < 0 && errno == EINTR);
  const int reason = got < 0 && errno != EAGAIN ? errno : 0;
  ::close(fd);
  return reason;
}

void parse_named_file(const std::string& path, std::vector<Note>& notes,
                      std::vector<std::int32_t>& heights, std::vector<std::int32_t>& durations) {
  try {
    parse_music_file(path, notes, heights, durations);
  } catch (const std::runtime_error& failure) {
    const std::string message = failure.what();
    // The messages about the file itself, not one of its lines, name the
    // operation first.
    if (message.rfind("parse_music_file: ", 0) != 0) {
      throw;
    }
    throw std::runtime_error(with_reason(message, read_failure_reason(path)));
  }
}

struct RemoveAtEnd {
  const std::string& path;
  ~RemoveAtEnd() { ::unlink(path.c_str()); }
};

std::runtime_error standard_input_failure(int error) {
  return std::runtime_error(with_reason("cannot read standard input", error));
}

// The parser reads files by name, and standard input may be a pipe that
// cannot be opened again: its bytes are read once into a private temporary
// file, parsed there and removed. Line messages name no file, so they read
// exactly as for a named file.
void parse_standard_input(std::vector<Note>& notes, std::vector<std::int32_t>& heights,
                          std::vector<std::int32_t>& durations) {
  std::string bytes;
  if (!read_all(STDIN_FILENO, bytes)) {
    throw standard_input_failure(errno);
  }
  const char* directory = std::getenv("TMPDIR");
  std::string path = std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
                     "/melody-stdin-XXXXXX";
  const TemporaryFileGuard guard(path);  // mkstemp only fills in the X's
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    throw standard_input_failure(errno);
  }
  const RemoveAtEnd remove{path};
  const bool written = write_all(fd, bytes.data(), bytes.size());
  const int reason = errno;
  if (::close(fd) != 0 || !written) {
    throw standard_input_failure(written ? errno : reason);
  }
  try {
    parse_music_file(path, notes, heights, durations);
  } catch (const std::runtime_error& failure) {
    if (std::string(failure.what()).rfind("parse_music_file: ", 0) == 0) {
      throw standard_input_failure(0);
    }
    throw;
  }
}

}  // namespace

void read_music_file(const std::string& path, std::vector<Note>& notes,
                     std::vector<std::int32_t>& heights, std::vector<std::int32_t>& durations) {
  if (path == "-") {
    parse_standard_input(notes, heights, durations);
  } else {
    parse_named_file(path, notes, heights, durations);
  }
}

}  // namespace melody::program
