#include "interruptible_runner.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace melody::python {

namespace {

namespace py = pybind11;

// How often the waiting thread asks Python for signals: well within the
// tenth of a second that a Ctrl-C may take to stop a render.
constexpr std::chrono::milliseconds signal_check_period{10};

// Whether a Python signal handler raised; with the GIL taken for the call.
bool signal_raised() {
  const py::gil_scoped_acquire hold;
  return PyErr_CheckSignals() != 0;
}

std::atomic<std::size_t> lists{0};
std::atomic<std::size_t> tasks_listed{0};
std::atomic<std::size_t> tasks_run{0};
std::atomic<std::size_t> shares{0};

// Notes a list of `count` tasks on a pool of `threads`.
void count_list(std::size_t count, std::size_t threads) {
  lists.fetch_add(1, std::memory_order_relaxed);
  tasks_listed.fetch_add(count, std::memory_order_relaxed);
  shares.fetch_add(std::min(count, threads), std::memory_order_relaxed);
}

// The threads a pool runs a list on: the calling one and the workers that
// started.
std::size_t pool_threads(const host::WorkerPool& pool, unsigned wanted) {
  return pool.start_failure() ? pool.start_failure()->started : wanted;
}

}  // namespace

RunnerCounts runner_counts() {
  return {lists.load(), tasks_listed.load(), tasks_run.load(), shares.load()};
}

host::WorkerPool& InterruptibleRunner::pool_for(std::size_t count) {
  const auto wanted =
      static_cast<unsigned>(std::min<std::size_t>(jobs_, std::max<std::size_t>(count, 1)));
  // Grown, never shrunk: a pool's threads are started once for the lists
  // that follow.
  if (pool_ == nullptr || wanted > threads_) {
    pool_.reset();
    pool_ = std::make_unique<host::WorkerPool>(wanted);
    threads_ = wanted;
  }
  return *pool_;
}

void InterruptibleRunner::run_here(std::size_t count,
                                   const std::function<void(std::size_t)>& task) {
  // A short render costs less than starting a thread: with one job, the
  // calling thread renders, and asks for signals between pieces, as often
  // as the waiting thread would.
  count_list(count, 1);
  auto last_check = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    task(i);
    tasks_run.fetch_add(1, std::memory_order_relaxed);
    if (i + 1 == count) {
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - last_check >= signal_check_period) {
      last_check = now;
      if (signal_raised()) {
        throw Interrupted{};
      }
    }
  }
}

void InterruptibleRunner::run(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (jobs_ <= 1) {
    run_here(count, task);
    return;
  }
  host::WorkerPool& pool = pool_for(count);
  count_list(count, pool_threads(pool, threads_));
  const auto counted = [&task](std::size_t i) {
    task(i);
    tasks_run.fetch_add(1, std::memory_order_relaxed);
  };
  std::atomic<bool> stopping{false};
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::exception_ptr failure;
  // The pool runs the list from a thread of its own, so that this one is
  // free to wait for signals; where no thread starts, it runs it itself.
  std::thread driver;
  try {
    driver = counted_thread([&] {
      try {
        pool.run(count, [&](std::size_t i) {
          if (!stopping.load(std::memory_order_relaxed)) {
            counted(i);
          }
        });
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard<std::mutex> hold(lock);
      done = true;
      finished.notify_one();
    });
  } catch (const std::system_error&) {
    pool.run(count, counted);
    return;
  }
  {
    std::unique_lock<std::mutex> hold(lock);
    while (!finished.wait_for(hold, signal_check_period, [&] { return done; })) {
      if (!stopping.load(std::memory_order_relaxed)) {
        hold.unlock();
        stopping.store(signal_raised(), std::memory_order_relaxed);
        hold.lock();
      }
    }
  }
  driver.join();
  if (stopping.load(std::memory_order_relaxed)) {
    throw Interrupted{};
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

TaskRunner InterruptibleRunner::runner() {
  return
      [this](std::size_t count, const std::function<void(std::size_t)>& task) { run(count, task); };
}

}  // namespace melody::python
