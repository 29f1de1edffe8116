// Preloaded into the melody program by its tests: every flush to the disk
// fails with EIO, as it does when the device reports a write error late.
// The calls named in MELODY_TEST_FLUSH_SPARED (say "sync_file_range") go
// to the system instead, as when one file's data reached the disk but the
// file system's own flush failed.
#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool spared(const char* name) {
  const char* list = std::getenv("MELODY_TEST_FLUSH_SPARED");
  return list != nullptr && std::strstr(list, name) != nullptr;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int failed() {
  errno = EIO;
  return -1;
}

}  // namespace

// Exported in spite of the project's hidden default, so that they stand in for libc's.
extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
  return spared("fsync") ? next<int (*)(int)>("fsync")(fd) : failed();
}

extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) {
  return spared("fdatasync") ? next<int (*)(int)>("fdatasync")(fd) : failed();
}

extern "C" __attribute__((visibility("default"))) int syncfs(int fd) {
  return spared("syncfs") ? next<int (*)(int)>("syncfs")(fd) : failed();
}

extern "C" __attribute__((visibility("default"))) int sync_file_range(int fd, std::int64_t offset,
                                                                      std::int64_t count,
                                                                      unsigned flags) {
  using Function = int (*)(int, std::int64_t, std::int64_t, unsigned);
  return spared("sync_file_range") ? next<Function>("sync_file_range")(fd, offset, count, flags)
                                   : failed();
}
