#include "output/temporary_files.h"

#include <atomic>
#include <csignal>

#include "output/stop_report.h"
#include "runtime/stop_request.h"

namespace melody::host {

namespace {

// Temporary files that exist or are about to. Read by the signal handler.
std::atomic<int> live_files{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int stopping_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Set by the first to end the process. A second signal, or the last guard,
// may come while the first is still saying how far the batch got; ending
// the process then would lose the line, so the first ends it once said.
std::atomic<bool> ending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Ends the process by `signal_number` as if it had no handler.
void end_by(int signal_number) {
  if (ending.exchange(true)) {
    return;
  }
  say_how_far_it_got(signal_number);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  std::raise(signal_number);
}

// The stop is recorded before the count is read, and a guard's count is
// changed before the stop is read (both sequentially consistent), so either
// the handler sees no file left or the last guard sees the stop: someone
// ends the process.
extern "C" void record_and_stop(int signal_number) {
  request_stop(signal_number);
  if (live_files.load() == 0) {
    end_by(stop_signal());
  }
}

void release_file() {
  if (live_files.fetch_sub(1) == 1 && stop_signal() != 0) {
    end_by(stop_signal());
  }
}

}  // namespace

void stop_on_signals() {
  struct sigaction action {};
  action.sa_handler = record_and_stop;
  // Not blocked while handled, so that raising it there ends the process.
  action.sa_flags = SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : stopping_signals) {
    struct sigaction previous {};
    // A signal ignored when melody started (nohup, a background shell) stays ignored.
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      sigaction(signal_number, &action, nullptr);
    }
  }
}

TemporaryFileGuard::TemporaryFileGuard() : allowed_(true) {
  live_files.fetch_add(1);
  if (stop_signal() != 0) {
    allowed_ = false;
    release_file();
  }
}

TemporaryFileGuard::~TemporaryFileGuard() {
  if (allowed_) {
    release_file();
  }
}

}  // namespace melody::host
