#include "runtime/descriptor_io.h"

#include <unistd.h>  // read, write

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace melody::program {

namespace {

// Linux moves at most this much in one call; smaller pieces change nothing.
constexpr std::size_t max_transfer = std::size_t{1} << 30;

}  // namespace

int write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = ::write(fd, bytes + done, std::min(size - done, max_transfer));
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      return errno;
    }
    if (written == 0) {
      return EIO;  // no progress and no reason given
    }
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace melody::program
