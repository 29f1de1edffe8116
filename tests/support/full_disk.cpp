// Preloaded by the tests into melody and into Python: the disk fills up.
// Once MELODY_TEST_DISK_BYTES bytes have been written to regular files in
// all, each write to one writes what is left of that room and then fails
// with ENOSPC, as on a full file system.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>  // std::min
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<long long> room{-1};  // bytes left; below 0 until first read

long long room_left() {
  long long left = room.load();
  if (left < 0) {
    const char* bytes = std::getenv("MELODY_TEST_DISK_BYTES");
    long long expected = -1;
    room.compare_exchange_strong(expected, bytes == nullptr ? 0 : std::atoll(bytes));
    left = room.load();
  }
  return left;
}

bool is_regular_file(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

// Exported in spite of the project's hidden default, so that it stands in for libc's.
extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data,
                                                                size_t size) {
  using Function = ssize_t (*)(int, const void*, size_t);
  static const auto next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "write"));
  if (!is_regular_file(fd)) {
    return next(fd, data, size);
  }
  long long left = room_left();
  long long taken = 0;
  do {
    taken = std::min<long long>(left, static_cast<long long>(size));
  } while (!room.compare_exchange_weak(left, left - taken));
  if (taken == 0 && size > 0) {
    errno = ENOSPC;
    return -1;
  }
  return next(fd, data, static_cast<size_t>(taken));
}
