/*
 * Spreads numbered tasks over the calling thread and short-lived helpers, which all draw the next
 * number from one atomic counter until it reaches the count. The helpers are joined before the
 * call returns, so the locals they capture by reference outlive them. A failing task does not stop
 * the others.
 */
#include "thread_runner.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace melody::python {

void run_on_threads(unsigned threads, std::size_t count,
                    const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::size_t failed_index = count;
  std::exception_ptr failure;
  const auto take_tasks = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        task(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failure_lock);
        // Tasks can fail out of order: if 5 fails before 2, then 2 replaces it. The starting
        // value, count, is above every index.
        if (i < failed_index) {
          failed_index = i;
          failure = std::current_exception();
        }
      }
    }
  };
  // Zero threads count as one; 8 threads for 3 tasks give 3, so two helpers.
  const std::size_t wanted = std::min<std::size_t>(std::max(1U, threads), count);
  std::vector<std::thread> helpers;
  // Caught here because destroying a started, unjoined thread would terminate the process.
  try {
    helpers.reserve(wanted > 0 ? wanted - 1 : 0);  // no reallocation moves a started thread
    while (helpers.size() + 1 < wanted) {
      helpers.emplace_back(take_tasks);
    }
  } catch (const std::system_error&) {
    // fewer threads, the same samples
  } catch (const std::bad_alloc&) {
  }
  take_tasks();
  for (std::thread& helper : helpers) {
    helper.join();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

TaskRunner thread_runner(unsigned threads) {
  return [threads](std::size_t count, const std::function<void(std::size_t)>& task) {
    run_on_threads(threads, count, task);
  };
}

}  // namespace melody::python
