/*
 * Wraps each task so that an exception is caught inside the runner's call and kept by task number,
 * then, once the runner has returned, rethrows the kept failure before looking for tasks whose
 * byte was not set.
 */
#include "synthesis/task_runs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>  // std::move
#include <vector>

namespace melody::detail {

namespace {

// The failure with the lowest task number seen so far.
class FirstFailure {
 public:
  // Relaxed order is enough: the flag only lets later tasks skip their work, while the failure
  // itself is guarded by the mutex.
  bool happened() const { return failed_.load(std::memory_order_relaxed); }

  void record(std::size_t index, std::exception_ptr failure) noexcept {
    failed_.store(true, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_ || index < index_) {
      index_ = index;
      failure_ = std::move(failure);  // the one held before is released
    }
  }

  void rethrow_if_any() const {
    if (failure_) {
      std::rethrow_exception(failure_);
    }
  }

 private:
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::size_t index_ = 0;
  std::exception_ptr failure_;
};

}  // namespace

void run_all(const TaskRunner& run_tasks, std::size_t count,
             const std::function<void(std::size_t)>& task) {
  if (count == 0) {
    return;
  }
  FirstFailure failure;
  std::vector<char> done(count, 0);  // one byte per task: no two tasks share one
  run_tasks(count, [&](std::size_t index) {
    if (index >= count) {
      return;
    }
    if (!failure.happened()) {
      try {
        task(index);
      } catch (...) {
        failure.record(index, std::current_exception());
      }
    }
    // Set for failed and skipped tasks too, so a zero left at the end means the runner did not run
    // that index.
    done[index] = 1;
  });
  failure.rethrow_if_any();
  if (std::find(done.begin(), done.end(), 0) != done.end()) {
    throw std::logic_error("render_score: the task runner left tasks out");
  }
}

}  // namespace melody::detail
