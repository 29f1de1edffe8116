#include "output/flush_group.h"

#include <fcntl.h>     // sync_file_range
#include <sys/stat.h>  // fstat
#include <unistd.h>    // fsync, syncfs

#include <cerrno>

namespace melody::host {

namespace {

// The write error of `fd`'s data since it was opened, once the data has
// been written and waited for: the system keeps it for each open file.
int file_error(int fd) {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WAIT_AFTER)
  const unsigned flags =
      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  return ::sync_file_range(fd, 0, 0, flags) == 0 ? 0 : errno;
#else
  return ::fsync(fd) == 0 ? 0 : errno;
#endif
}

// One flush of the file system that holds `fd`; false when it failed, as
// when the journal could not be written, which no file's own error shows.
bool flush_file_system(int fd) {
#if defined(__linux__)
  return ::syncfs(fd) == 0;
#else
  static_cast<void>(fd);
  ::sync();
  return true;
#endif
}

}  // namespace

int FlushGroup::flush(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return errno;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  FileSystem& system = file_systems_[status.st_dev];
  // The next flush to begin: one that is running may have begun before
  // this file's last write.
  const std::uint64_t wanted = system.begun + 1;
  while (system.ended < wanted) {
    if (system.begun == system.ended) {
      const std::uint64_t number = ++system.begun;
      lock.unlock();
      const bool flushed = flush_file_system(fd);
      lock.lock();
      if (!flushed) {
        system.failed = number;
      }
      ++system.ended;
      flushed_.notify_all();
    } else {
      flushed_.wait(lock);
    }
  }
  // A failed flush of the whole file system leaves each file to flush
  // itself, which reports its own error.
  const bool whole_flush_failed = system.failed >= wanted;
  lock.unlock();
  if (whole_flush_failed) {
    return ::fsync(fd) == 0 ? 0 : errno;
  }
  return file_error(fd);
}

int sync_output(int fd, const SyncMode& mode) {
  switch (mode.kind) {
    case SyncMode::Kind::none:
      return 0;
    case SyncMode::Kind::group:
      if (mode.group != nullptr) {
        return mode.group->flush(fd);
      }
      break;
    case SyncMode::Kind::file:
      break;
  }
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace melody::host
