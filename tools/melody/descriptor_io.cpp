#include "descriptor_io.h"

#include <unistd.h>  // read, write

#include <algorithm>
#include <cerrno>

namespace melody::program {

namespace {

// Linux moves at most this much in one call; smaller pieces change nothing.
constexpr std::size_t max_transfer = std::size_t{1} << 30;

constexpr std::size_t read_piece = std::size_t{1} << 16;

}  // namespace

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = ::write(fd, bytes + done, std::min(size - done, max_transfer));
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      if (written == 0) {
        errno = EIO;  // no progress and no reason given
      }
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

bool read_all(int fd, std::string& bytes) {
  for (;;) {
    const std::size_t filled = bytes.size();
    bytes.resize(filled + read_piece);
    const ssize_t got = ::read(fd, bytes.data() + filled, read_piece);
    bytes.resize(filled + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got == 0) {
      return true;
    }
    if (got < 0 && errno != EINTR) {
      return false;
    }
  }
}

}  // namespace melody::program
