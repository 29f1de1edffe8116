/*
 * Runs numbered tasks on the calling thread and a fixed set of workers that sleep between lists.
 * run() publishes a list under the lock, wakes the workers and claims tasks itself; all of them
 * draw indices from one atomic counter. It then closes the list and waits until the last worker
 * inside has left, because the workers hold a reference to the caller's task. Workers tell a new
 * list from one already seen by its number.
 */
#include "runtime/worker_threads.h"

#include <algorithm>
#include <new>
#include <string>
#include <system_error>

#include "runtime/cpu_quota.h"

#if defined(__linux__)
#include <sched.h>  // sched_getaffinity, CPU_COUNT
#endif

namespace melody::host {

namespace {

unsigned cpus_of_mask() {
#if defined(__linux__)
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  // The call can fail, for one on a machine with more CPUs than cpu_set_t holds; the count then
  // comes from the standard library, which may answer 0 for unknown.
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&cpus));
  }
#endif
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace

unsigned available_cpus() {
  const unsigned mask = cpus_of_mask();
  // Read once: a quota rarely changes under a running process, and a batch
  // asks for every input.
  static const std::optional<unsigned> quota = cgroup_cpu_quota();
  // The smaller limit wins: a mask of 16 CPUs with a quota of 2 gives 2. The mask is read anew at
  // each call.
  return quota ? std::max(1U, std::min(mask, *quota)) : mask;
}

namespace {

std::atomic<std::uint64_t> workers_started{0};

}  // namespace

std::uint64_t worker_threads_started() { return workers_started.load(std::memory_order_relaxed); }

WorkerPool::WorkerPool(unsigned threads) {
  // The caller counts as one thread, so 0 or 1 starts no worker and run() does every task itself.
  const std::size_t extra = threads > 1 ? threads - 1 : 0;
  // Whatever fails here leaves only joinable threads that the vector holds
  // and the destructor joins: reserve first, so that no reallocation moves
  // them, and catch what starting a thread throws.
  try {
    workers_.reserve(extra);
    while (workers_.size() < extra) {
      workers_.emplace_back([this] { serve(); });
      workers_started.fetch_add(1, std::memory_order_relaxed);
    }
  } catch (const std::system_error& failure) {
    // With 8 threads wanted and a failure after 3 workers, this records 4 of 8.
    start_failure_ = ThreadStartFailure{workers_.size() + 1, threads, failure.code().message()};
  } catch (const std::bad_alloc&) {
    start_failure_ = ThreadStartFailure{workers_.size() + 1, threads, "out of memory"};
  }
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    // Set under the lock, so that a worker between testing its condition and falling asleep cannot
    // miss the wake-up.
    stopping_ = true;
  }
  list_opened_.notify_all();
  for (std::thread& worker : workers_) {
    worker.join();
  }
}

// A task must not call run() on its own pool: that would reset the counter and failure record of
// the list still under way.
void WorkerPool::run(std::size_t count, const Task& task) {
  if (count == 0) {
    return;
  }
  {
    const std::lock_guard<std::mutex> hold(lock_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    // One past the last index, so the first failure of any task is lower and gets recorded.
    failed_index_ = count;
    failure_ = nullptr;
    open_ = true;
    ++list_number_;
  }
  list_opened_.notify_all();
  take_tasks(task, count);
  std::exception_ptr failure;
  {
    std::unique_lock<std::mutex> hold(lock_);
    open_ = false;  // a worker that wakes from now on stays out
    // The caller running out of tasks means only that all are claimed; workers may still be inside
    // theirs.
    list_left_.wait(hold, [this] { return busy_ == 0; });
    task_ = nullptr;
    failure = failure_;
    failure_ = nullptr;
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

// The returned function holds a plain pointer to this pool, which must outlive it.
TaskRunner WorkerPool::runner() {
  return [this](std::size_t count, const Task& task) { run(count, task); };
}

void WorkerPool::serve() {
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    list_opened_.wait(hold, [&] { return stopping_ || list_number_ != seen; });
    if (stopping_) {
      return;
    }
    seen = list_number_;
    if (!open_) {
      continue;
    }
    // Counted under the same lock that saw the list open, so run() cannot return while this worker
    // uses the task.
    ++busy_;
    const Task& task = *task_;
    const std::size_t count = count_;
    hold.unlock();
    take_tasks(task, count);
    hold.lock();
    if (--busy_ == 0) {
      list_left_.notify_all();
    }
  }
}

void WorkerPool::take_tasks(const Task& task, std::size_t count) {
  // Each increment hands an index to one thread. With 3 tasks and 2 threads, 0, 1 and 2 are run,
  // and the claims of 3 and 4 end the two loops.
  for (std::size_t i = next_++; i < count; i = next_++) {
    try {
      task(i);
    } catch (...) {
      // The lock must not be held by the caller of this method. A failure does not end the list:
      // later tasks still run, and a lower index replaces a higher one.
      const std::lock_guard<std::mutex> hold(lock_);
      if (i < failed_index_) {
        failed_index_ = i;
        failure_ = std::current_exception();
      }
    }
  }
}

}  // namespace melody::host
