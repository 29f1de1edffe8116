#include "music_input.h"

#include <fcntl.h>   // open
#include <unistd.h>  // read, close

#include <cerrno>
#include <stdexcept>

#include "messages.h"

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

}  // namespace

void read_music_file(const std::string& path, std::vector<Note>& notes,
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

}  // namespace melody::program
