// Descriptors closed on threads of their own, for closes that take long.
#ifndef MELODY_HOST_OUTPUT_DEFERRED_CLOSE_H
#define MELODY_HOST_OUTPUT_DEFERRED_CLOSE_H

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace melody::host {

// Closing the last descriptor of a replaced file frees its blocks, which
// can take milliseconds, mostly waiting for the disk (a file system
// mounted with discard trims them then); a closer lets the jobs go on
// meanwhile. Its threads start with the first close(), so that a run that
// replaces nothing starts none. At most `max_waiting` descriptors wait at
// once, so that a batch of any size holds a bounded number open: past
// that, and when no thread can be started, close() closes at once on the
// caller's thread. The destructor closes every one that is left before it
// returns.
class DeferredClose {
 public:
  static constexpr std::size_t max_waiting = 64;
  // Closes that wait for the disk at once: with one, a batch of 1000 small
  // files on 15 jobs gave up to a fifth of its closes back to the jobs.
  static constexpr std::size_t thread_count = 4;

  DeferredClose() = default;
  ~DeferredClose();
  DeferredClose(const DeferredClose&) = delete;
  DeferredClose& operator=(const DeferredClose&) = delete;

  // Takes `fd`, through which nothing was written, and closes it, now or
  // soon; any thread may call it.
  void close(int fd);

 private:
  bool start_once();  // with lock_ held: whether a thread runs
  void serve();

  std::mutex lock_;
  std::condition_variable handed_over_;
  // Guarded by lock_.
  std::vector<int> waiting_;
  bool stopping_ = false;
  bool tried_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace melody::host

#endif  // MELODY_HOST_OUTPUT_DEFERRED_CLOSE_H
