/*
 * Adds the module's own thread starts to the host pools' count. Relaxed order suffices: the
 * counter publishes no other data.
 */
#include "thread_count.h"

#include <atomic>

#include "runtime/worker_threads.h"

namespace melody::python {

namespace {

std::atomic<std::uint64_t> started{0};

}  // namespace

void count_thread_start() { started.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t threads_started() {
  return started.load(std::memory_order_relaxed) + host::worker_threads_started();
}

}  // namespace melody::python
