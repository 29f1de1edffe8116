#include "runtime/descriptor_io.h"

#include <unistd.h>  // write

#if defined(__linux__)
#include <fcntl.h>  // sync_file_range
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace melody::host {

namespace {

// Linux moves at most this much in one call; smaller pieces change nothing.
constexpr std::size_t max_transfer = std::size_t{1} << 30;

}  // namespace

CountedWrite write_counted(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = ::write(fd, bytes + done, std::min(size - done, max_transfer));
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      return {done, errno};
    }
    if (written == 0) {
      return {done, EIO};  // no progress and no reason given
    }
    done += static_cast<std::size_t>(written);
  }
  return {done, 0};
}

int write_all(int fd, const void* data, std::size_t size) {
  return write_counted(fd, data, size).reason;
}

void start_write_back(int fd, std::int64_t offset, std::int64_t size) {
#if defined(__linux__)
  // Its failure changes nothing: the flush that follows reports errors.
  static_cast<void>(::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE));
#else
  static_cast<void>(fd);
  static_cast<void>(offset);
  static_cast<void>(size);
#endif
}

}  // namespace melody::host
