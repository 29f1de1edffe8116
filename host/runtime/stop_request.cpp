#include "runtime/stop_request.h"

#include <atomic>

namespace melody::host {

namespace {

// Written by a signal handler: lock-free, so that the handler may touch it.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void request_stop(int signal_number) {
  int none = 0;
  requested.compare_exchange_strong(none, signal_number);
}

int stop_signal() { return requested.load(); }

}  // namespace melody::host
