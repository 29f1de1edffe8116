/*
 * Turns a pool's recorded start failure into one printed notice.
 */
#include "console/thread_start_report.h"

#include <atomic>
#include <string>

#include "console/messages.h"
#include "words/failure_words.h"

namespace melody::program {

void report_thread_start(const host::WorkerPool& pool) {
  static std::atomic<bool> reported{false};
  const std::optional<host::ThreadStartFailure>& failure = pool.start_failure();
  // Tested first, so a pool that started whole does not use up the one notice.
  if (failure && !reported.exchange(true)) {
    print_message(host::thread_start_notice(failure->started, failure->wanted, failure->reason));
  }
}

}  // namespace melody::program
