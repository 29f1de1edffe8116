// The threads that melody renders on.
#ifndef MELODY_HOST_RUNTIME_WORKER_THREADS_H
#define MELODY_HOST_RUNTIME_WORKER_THREADS_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "melody.h"

namespace melody::host {

// The CPUs this process may run on (its affinity mask where the system has
// one), within its cgroup's CPU quota, at least 1.
unsigned available_cpus();

// The workers that every WorkerPool of this process has started so far:
// what a host counts to show which calls start none.
std::uint64_t worker_threads_started();

// Threads that a pool wanted and could not start, and why.
struct ThreadStartFailure {
  std::size_t started = 0;  // the calling thread included
  unsigned wanted = 0;
  std::string reason;  // the system's reason, read when the start failed
};

// The calling thread and up to `threads - 1` started workers, which wait
// between lists of tasks. A thread that cannot be started is not an error:
// the pool works with those that did start, and start_failure() says why.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs task(0) .. task(count - 1), each once, on the workers and the
  // calling thread, and returns once all have finished. When tasks throw,
  // the exception of the lowest index is rethrown at the end. One list at
  // a time: not to be called from two threads at once.
  void run(std::size_t count, const std::function<void(std::size_t)>& task);

  // run() in the form the libraries take.
  TaskRunner runner();

  // Empty when every thread asked for started.
  const std::optional<ThreadStartFailure>& start_failure() const { return start_failure_; }

 private:
  using Task = std::function<void(std::size_t)>;

  void serve();  // a worker's life: join each list while it is open
  void take_tasks(const Task& task, std::size_t count);

  std::vector<std::thread> workers_;
  std::optional<ThreadStartFailure> start_failure_;
  std::mutex lock_;
  std::condition_variable list_opened_;
  std::condition_variable list_left_;
  // Guarded by lock_: the open list, the workers inside it, and the first
  // failure by index.
  const Task* task_ = nullptr;
  std::size_t count_ = 0;
  std::uint64_t list_number_ = 0;
  bool open_ = false;
  bool stopping_ = false;
  unsigned busy_ = 0;
  std::size_t failed_index_ = 0;
  std::exception_ptr failure_;
  std::atomic<std::size_t> next_{0};  // the next task to claim
};

}  // namespace melody::host

#endif  // MELODY_HOST_RUNTIME_WORKER_THREADS_H
