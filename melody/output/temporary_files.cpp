#include "output/temporary_files.h"

#include <unistd.h>  // unlink

#include <atomic>
#include <csignal>

namespace melody::program {

namespace {

// Lock-free pointers, so that the signal handler may read them.
constexpr int slot_count = max_temporary_files;
std::atomic<const char*> registered[slot_count];

constexpr int cleaned_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_and_reraise(int signal_number) {
  for (std::atomic<const char*>& slot : registered) {
    if (const char* path = slot.load()) {
      ::unlink(path);
    }
  }
  // The handler was reset to the default on entry and the signal is not
  // blocked (SA_RESETHAND | SA_NODEFER): this ends the process as the
  // signal would have.
  std::raise(signal_number);
}

}  // namespace

void remove_temporary_files_on_signals() {
  struct sigaction action {};
  action.sa_handler = remove_and_reraise;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : cleaned_signals) {
    struct sigaction previous {};
    // A signal ignored when melody started (nohup, a background shell) stays ignored.
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      sigaction(signal_number, &action, nullptr);
    }
  }
}

TemporaryFileGuard::TemporaryFileGuard(const std::string& path) : slot_(-1) {
  for (int i = 0; i < slot_count; ++i) {
    const char* empty = nullptr;
    if (registered[i].compare_exchange_strong(empty, path.c_str())) {
      slot_ = i;
      return;
    }
  }
}

TemporaryFileGuard::~TemporaryFileGuard() {
  if (slot_ >= 0) {
    registered[slot_].store(nullptr);
  }
}

}  // namespace melody::program
