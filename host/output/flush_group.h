// How finished outputs reach the disk before they are renamed into place.
#ifndef MELODY_HOST_OUTPUT_FLUSH_GROUP_H
#define MELODY_HOST_OUTPUT_FLUSH_GROUP_H

#include <sys/types.h>  // dev_t

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace melody::host {

// Outputs that finish about the same time flushed together: each waits for
// one flush of its file system (syncfs) begun after its own writes ended,
// led by whichever of them finds none running, and then checks its own
// file for a write error, which costs no flush of the device. On a disk
// where each flush is slow and flushes do not overlap, as many files as
// jobs then share one.
class FlushGroup {
 public:
  // 0 once the data of `fd` is on its disk, or the errno value that says
  // why it may not be.
  [[nodiscard]] int flush(int fd);

 private:
  struct FileSystem {
    std::uint64_t begun = 0;   // flushes begun
    std::uint64_t ended = 0;   // and ended
    std::uint64_t failed = 0;  // the latest flush that failed, 0 for none
  };
  std::mutex mutex_;
  std::condition_variable flushed_;
  std::map<dev_t, FileSystem> file_systems_;
};

// Which flush an output's temporary file gets before its rename.
struct SyncMode {
  enum class Kind {
    file,   // its own fsync
    group,  // a FlushGroup's, shared with the outputs finishing with it
    none,   // none: a crash may leave it renamed but not whole
  };
  Kind kind = Kind::group;
  FlushGroup* group = nullptr;  // for Kind::group; without one, each file's own

  static SyncMode each_file() { return SyncMode{Kind::file, nullptr}; }
};

// Brings `fd`'s data to its disk as `mode` says: 0, or the errno value.
[[nodiscard]] int sync_output(int fd, const SyncMode& mode);

}  // namespace melody::host

#endif  // MELODY_HOST_OUTPUT_FLUSH_GROUP_H
