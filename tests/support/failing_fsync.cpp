// Preloaded into the melody program by its tests: every flush to the disk
// fails with EIO, as it does when the device reports a write error late.
#include <cerrno>
#include <cstdint>

// Exported in spite of the project's hidden default, so that they stand in for libc's.
extern "C" __attribute__((visibility("default"))) int fsync(int /*fd*/) {
  errno = EIO;
  return -1;
}

extern "C" __attribute__((visibility("default"))) int fdatasync(int /*fd*/) {
  errno = EIO;
  return -1;
}

extern "C" __attribute__((visibility("default"))) int syncfs(int /*fd*/) {
  errno = EIO;
  return -1;
}

extern "C" __attribute__((visibility("default"))) int sync_file_range(int /*fd*/,
                                                                      std::int64_t /*offset*/,
                                                                      std::int64_t /*count*/,
                                                                      unsigned /*flags*/) {
  errno = EIO;
  return -1;
}
