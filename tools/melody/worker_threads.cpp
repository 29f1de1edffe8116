/*
 * Spreads work over the calling thread and as many extra threads as could be started. run_tasks
 * hands run_on_threads one loop that all threads share, drawing indexes from an atomic counter, so
 * a missing thread costs speed but no task. A task's exception is held under a mutex until the
 * threads are joined.
 */
#include "worker_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>  // sched_getaffinity, CPU_COUNT
#endif

#include "messages.h"

namespace melody::program {

namespace {

void report_start_failure(std::size_t started, unsigned wanted, const std::string& reason) {
  // exchange lets one caller through, even when several fail at the same moment.
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true)) {
    print_message("started only " + std::to_string(started) + " of " + std::to_string(wanted) +
                  " threads (" + reason + "); rendering on those");
  }
}

// Joins every started thread on the way out, also when an exception passes,
// so that no joinable thread is ever destroyed.
struct JoinAll {
  std::vector<std::thread>& threads;
  ~JoinAll() {
    for (std::thread& thread : threads) {
      thread.join();
    }
  }
};

}  // namespace

unsigned available_cpus() {
#if defined(__linux__)
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&cpus));
  }
#endif
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  return std::max(1U, std::thread::hardware_concurrency());
}

void run_on_threads(unsigned threads, const std::function<void()>& work) {
  std::vector<std::thread> started;
  // Declared after `started`, so it is destroyed first and joins while the vector still exists.
  const JoinAll join_all{started};
  const std::size_t extra = threads > 1 ? threads - 1 : 0;
  try {
    started.reserve(extra);  // no reallocation while threads run
    while (started.size() < extra) {
      started.emplace_back(work);
    }
  } catch (const std::system_error& failure) {
    report_start_failure(started.size() + 1, threads, failure.code().message());
  } catch (const std::bad_alloc&) {
    report_start_failure(started.size() + 1, threads, "out of memory");
  }
  work();
}

void run_tasks(unsigned threads, std::size_t count, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  // `count` stands for no failure yet, as every real index is below it.
  std::size_t failed_index = count;
  std::exception_ptr failure;
  const auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        task(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failure_lock);
        if (i < failed_index) {
          failed_index = i;
          failure = std::current_exception();
        }
      }
    }
  };
  // No more threads than tasks: 8 threads for 3 tasks become 3, and 0 tasks still give 1.
  run_on_threads(static_cast<unsigned>(
                     std::min<std::size_t>(std::max(1U, threads), std::max<std::size_t>(count, 1))),
                 work);
  // Read without the lock, since every other thread has been joined by now.
  if (failure) {
    std::rethrow_exception(failure);
  }
}

}  // namespace melody::program
