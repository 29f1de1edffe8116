// close() and pthread_create() of a test binary, under the test's control:
// closes of watched descriptors on other threads wait until the test lets
// them go, every close of a watched descriptor is recorded, and thread
// starts can be made to fail.
#ifndef MELODY_TESTS_CONTROLLED_CLOSE_H
#define MELODY_TESTS_CONTROLLED_CLOSE_H

#include <cstddef>
#include <thread>
#include <vector>

namespace melody::testing_support {

struct CloseRecord {
  int fd;
  std::thread::id thread;
};

// Starts a case: `fds` are watched, none is held, and closes of them on
// threads other than `caller` wait from now on until release_closes().
void watch_closes(const std::vector<int>& fds, std::thread::id caller);

// Returns once `count` closes are waiting.
void wait_for_waiting_closes(std::size_t count);

// Lets every waiting close, and every later one, go on.
void release_closes();

// The closes of watched descriptors so far, in the order they began.
std::vector<CloseRecord> closes_so_far();

// Whether pthread_create fails with EAGAIN from now on.
void fail_thread_starts(bool fail);

}  // namespace melody::testing_support

#endif  // MELODY_TESTS_CONTROLLED_CLOSE_H
