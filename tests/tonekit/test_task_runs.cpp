/*
 * Checks how run_all reports failing tasks: which exception it rethrows, how many tasks still
 * start after a failure, how many exceptions exist at once, and what a runner that skips tasks
 * leads to. The tests pass in runners that fix the order or nesting of the tasks, so the expected
 * result follows from the runner. Only the threaded test depends on shared state, the counters
 * that Counted updates, and it resets them before its run.
 */
#include <gtest/gtest.h>

#include <algorithm>  // std::min
#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/task_runners.h"
#include "synthesis/task_runs.h"

namespace melody::detail {
namespace {

using testing_support::run_in_order;
using testing_support::run_in_reverse;
using testing_support::Task;

// An exception that counts how many of it exist at once.
std::atomic<int> alive{0};
std::atomic<int> most_alive{0};

struct Counted {
  explicit Counted(std::size_t index) : task(index) { note_birth(); }
  Counted(const Counted& other) : task(other.task) { note_birth(); }
  Counted& operator=(const Counted&) = default;
  ~Counted() { --alive; }
  static void note_birth() {
    const int now = ++alive;
    int most = most_alive.load();
    // A failed exchange reloads most, so the loop ends once another thread has stored a mark as
    // high. With now at 3 and most at 2, a rival's 4 makes most 4 and nothing is written.
    while (now > most && !most_alive.compare_exchange_weak(most, now)) {
    }
  }
  std::size_t task;
};

constexpr int pool_threads = 8;
const TaskRunner run_on_threads = testing_support::threads_runner(pool_threads);

TEST(RunAll, RethrowsTheLowestNumberedFailureAndStartsNoTaskAfterAFailure) {
  const struct {
    const char* name;
    TaskRunner runner;
    std::size_t rethrown;
    std::size_t ran;
  } cases[] = {
      {"in order", run_in_order, 3, 4},      // 0 to 3, then nothing
      {"in reverse", run_in_reverse, 7, 3},  // 9, 8, 7, then nothing
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> ran;
    try {
      run_all(c.runner, 10, [&](std::size_t index) {
        ran.push_back(index);
        // Ascending order meets 3 first and descending order 7, so in reverse 7 is rethrown
        // because 3 and 5 never start.
        if (index == 3 || index == 5 || index == 7) {
          throw std::runtime_error("task " + std::to_string(index));
        }
      });
      ADD_FAILURE() << c.name << ": nothing thrown";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), "task " + std::to_string(c.rethrown)) << c.name;
    }
    EXPECT_EQ(ran.size(), c.ran) << c.name;
  }
}

// Two tasks fail while both are running: the one in flight starts the other
// through the runner's own task and throws once that one has thrown.
TEST(RunAll, RethrowsTheLowestNumberedOfTwoFailuresInFlightTogether) {
  const struct {
    std::size_t outer;
    std::size_t inner;
  } cases[] = {{0, 1}, {1, 0}, {2, 5}, {5, 2}};
  for (const auto& c : cases) {
    const Task* wrapped = nullptr;
    const TaskRunner nesting = [&](std::size_t count, const Task& task) {
      wrapped = &task;
      // For {2, 5}, task 2 starts 5 through the wrapper, 5 fails first, and 2 must still win. For
      // {5, 2}, the later failure of 5 must not replace 2.
      task(c.outer);
      for (std::size_t i = 0; i < count; ++i) {
        // The other indices are still passed on, so that the runner leaves no task out.
        if (i != c.outer && i != c.inner) {
          task(i);
        }
      }
    };
    try {
      run_all(nesting, 6, [&](std::size_t index) {
        if (index == c.outer) {
          (*wrapped)(c.inner);
        }
        if (index == c.outer || index == c.inner) {
          throw std::runtime_error("task " + std::to_string(index));
        }
      });
      ADD_FAILURE() << c.outer << " around " << c.inner << ": nothing thrown";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), "task " + std::to_string(std::min(c.outer, c.inner)))
          << c.outer << " around " << c.inner;
    }
  }
}

TEST(RunAll, KeepsOneFailureWhenEveryTaskFails) {
  alive = 0;
  most_alive = 0;
  std::atomic<std::size_t> started{0};
  std::size_t rethrown = 0;
  try {
    run_all(run_on_threads, 100000, [&](std::size_t index) {
      ++started;
      throw Counted(index);
    });
    ADD_FAILURE() << "nothing thrown";
  } catch (const Counted& failure) {
    rethrown = failure.task;
  }
  // Read after the handler, since the caught exception lives until the handler ends.
  EXPECT_EQ(alive.load(), 0);
  // One held, and at most one in flight on each thread besides.
  EXPECT_LE(most_alive.load(), pool_threads + 1);
  // Each thread fails once at most, then sees the failure.
  EXPECT_LE(started.load(), static_cast<std::size_t>(pool_threads));
  EXPECT_LT(rethrown, 100000U);
}

TEST(RunAll, ARunnerThatLeavesTasksOutIsAFault) {
  const TaskRunner skipping = [](std::size_t count, const Task& task) {
    run_in_order(count - 1, task);
  };
  EXPECT_THROW(run_all(skipping, 3, [](std::size_t) {}), std::logic_error);
  int calls = 0;
  // For a count of 0 the runner's count - 1 would wrap to the largest std::size_t, so this passes
  // only if no task is started.
  run_all(skipping, 0, [&](std::size_t) { ++calls; });
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace melody::detail
