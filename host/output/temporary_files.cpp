#include "output/temporary_files.h"

#include <unistd.h>  // unlink

#include <atomic>
#include <cerrno>
#include <climits>  // PATH_MAX
#include <csignal>
#include <cstring>  // std::memcpy
#include <thread>   // std::this_thread::yield

#include "output/stop_report.h"
#include "runtime/stop_request.h"

namespace melody::host {

namespace {

#if defined(PATH_MAX)
constexpr std::size_t longest_path = PATH_MAX;
#else
constexpr std::size_t longest_path = 4096;  // a system with no fixed limit
#endif

}  // namespace

// One temporary file's name where the signal handler finds it: slots are
// made as they are first needed, kept on a list that only grows, and never
// freed, so the handler may walk it at any moment without a lock.
struct NamedTemporary {
  std::atomic<bool> taken{false};  // by a guard
  std::atomic<bool> named{false};  // `path` holds a name to remove
  char path[longest_path] = {};
  NamedTemporary* next = nullptr;  // set once, before the slot is on the list
};

namespace {

std::atomic<NamedTemporary*> named_files{nullptr};
// Handlers that are reading names: a slot's name is not written over
// until none is, so that no handler removes half of one name and half of
// another.
std::atomic<int> handlers_reading{0};
static_assert(std::atomic<NamedTemporary*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

NamedTemporary* take_slot() {
  for (NamedTemporary* slot = named_files.load(); slot != nullptr; slot = slot->next) {
    bool free = false;
    if (slot->taken.compare_exchange_strong(free, true)) {
      return slot;
    }
  }
  auto* slot = new NamedTemporary;
  slot->taken.store(true);
  slot->next = named_files.load();
  while (!named_files.compare_exchange_weak(slot->next, slot)) {
  }
  return slot;
}

// Takes the name away, once no handler may be reading it.
void unname(NamedTemporary& slot) {
  slot.named.store(false);
  while (handlers_reading.load() != 0) {
    std::this_thread::yield();
  }
}

// Removes every named temporary file; unlink is safe in a signal handler.
// A name whose file was renamed into place meanwhile is simply missing.
void remove_named_files() {
  ++handlers_reading;
  for (NamedTemporary* slot = named_files.load(); slot != nullptr; slot = slot->next) {
    if (slot->named.load()) {
      ::unlink(slot->path);
    }
  }
  --handlers_reading;
}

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
// The interrupted thread's errno is kept: the unlinks set it (to ENOENT for
// a name renamed meanwhile), and a thread that was between a failed call
// and reading why would take the handler's reason for its own.
extern "C" void record_and_stop(int signal_number) {
  const int interrupted_errno = errno;
  request_stop(signal_number);
  remove_named_files();
  if (live_files.load() == 0) {
    end_by(stop_signal());
  }
  errno = interrupted_errno;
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
  if (named_ != nullptr) {
    unname(*named_);
    named_->taken.store(false);
  }
  if (allowed_) {
    release_file();
  }
}

void TemporaryFileGuard::forget() {
  if (named_ != nullptr) {
    unname(*named_);
  }
}

bool TemporaryFileGuard::name(const std::string& path) {
  if (path.size() >= sizeof named_->path) {
    return false;
  }
  if (named_ == nullptr) {
    named_ = take_slot();
  } else {
    unname(*named_);
  }
  std::memcpy(named_->path, path.c_str(), path.size() + 1);
  named_->named.store(true);
  return true;
}

}  // namespace melody::host
