// The threads that the module starts, counted, so that a test can tell
// which calls start none.
#ifndef MELODY_PYTHON_THREAD_COUNT_H
#define MELODY_PYTHON_THREAD_COUNT_H

#include <cstdint>
#include <thread>
#include <utility>

namespace melody::python {

// Threads the module started itself (not those of the host core's pools).
void count_thread_start();

// Every thread started in this process by the module and by the host
// core's pools.
std::uint64_t threads_started();

// A std::thread running `body`, counted.
template <typename Body>
std::thread counted_thread(Body&& body) {
  std::thread thread(std::forward<Body>(body));
  count_thread_start();
  return thread;
}

}  // namespace melody::python

#endif  // MELODY_PYTHON_THREAD_COUNT_H
