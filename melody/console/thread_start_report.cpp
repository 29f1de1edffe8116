/*
 * Prints a pool's thread shortfall through `print_message`. A static atomic flag, set in the same
 * step that tests it, lets one caller print even when several arrive together.
 */
#include "console/thread_start_report.h"

#include <atomic>
#include <string>

#include "console/messages.h"

namespace melody::program {

void report_thread_start(const host::WorkerPool& pool) {
  static std::atomic<bool> reported{false};
  const std::optional<host::ThreadStartFailure>& failure = pool.start_failure();
  if (failure && !reported.exchange(true)) {
    print_message("started only " + std::to_string(failure->started) + " of " +
                  std::to_string(failure->wanted) + " threads (" + failure->reason +
                  "); rendering on those");
  }
}

}  // namespace melody::program
