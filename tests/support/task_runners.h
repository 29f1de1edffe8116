// Task runners as hosts write them, for tests of render_score and its
// tasks: in order, in reverse, shuffled, and on a pool of threads.
#ifndef MELODY_TESTS_TASK_RUNNERS_H
#define MELODY_TESTS_TASK_RUNNERS_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "melody.h"

namespace melody::testing_support {

using Task = std::function<void(std::size_t)>;

inline void run_in_order(std::size_t count, const Task& task) {
  for (std::size_t i = 0; i < count; ++i) {
    task(i);
  }
}

inline void run_in_reverse(std::size_t count, const Task& task) {
  for (std::size_t i = count; i > 0; --i) {
    task(i - 1);
  }
}

// One task after another in an order shuffled by `seed`.
inline TaskRunner shuffled_runner(std::uint32_t seed) {
  return [seed](std::size_t count, const Task& task) {
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) {
      order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    for (const std::size_t i : order) {
      task(i);
    }
  };
}

// What a pool does when a thread cannot be started: end the run with the
// reason once the threads started are joined, or, as melody does, leave
// the work to those and to the calling thread.
enum class ThreadStartFailure { rethrown, worked_around };

// `jobs` threads taking the tasks as they come, as a host's pool would.
inline TaskRunner threads_runner(int jobs,
                                 ThreadStartFailure on_failure = ThreadStartFailure::rethrown) {
  return [jobs, on_failure](std::size_t count, const Task& task) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t i = next++; i < count; i = next++) {
        task(i);
      }
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(jobs));
    const auto join_all = [&] {
      for (std::thread& thread : threads) {
        thread.join();
      }
    };
    try {
      for (int t = 0; t < jobs; ++t) {
        threads.emplace_back(work);
      }
    } catch (...) {
      if (on_failure == ThreadStartFailure::rethrown) {
        join_all();
        throw;
      }
      work();
    }
    join_all();
  };
}

}  // namespace melody::testing_support

#endif  // MELODY_TESTS_TASK_RUNNERS_H
