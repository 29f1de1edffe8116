#include "controlled_close.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>  // SYS_close
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace melody::testing_support {
namespace {

std::mutex lock;
std::condition_variable changed;
std::vector<int> watched;           // guarded by lock
std::vector<CloseRecord> recorded;  // guarded by lock
std::thread::id held_caller;        // guarded by lock
bool holding = false;               // guarded by lock
std::size_t waiting = 0;            // guarded by lock
std::atomic<bool> thread_starts_fail{false};

// Waits, if this close must, and records it; false for a descriptor that
// is not watched.
bool take_close(int fd) {
  std::unique_lock<std::mutex> hold(lock);
  if (std::find(watched.begin(), watched.end(), fd) == watched.end()) {
    return false;
  }
  recorded.push_back({fd, std::this_thread::get_id()});
  if (holding && std::this_thread::get_id() != held_caller) {
    ++waiting;
    changed.notify_all();
    changed.wait(hold, [] { return !holding; });
    --waiting;
  }
  return true;
}

}  // namespace

void watch_closes(const std::vector<int>& fds, std::thread::id caller) {
  const std::lock_guard<std::mutex> hold(lock);
  watched = fds;
  recorded.clear();
  held_caller = caller;
  holding = true;
}

void wait_for_waiting_closes(std::size_t count) {
  std::unique_lock<std::mutex> hold(lock);
  changed.wait(hold, [count] { return waiting >= count; });
}

void release_closes() {
  {
    const std::lock_guard<std::mutex> hold(lock);
    holding = false;
  }
  changed.notify_all();
}

std::vector<CloseRecord> closes_so_far() {
  const std::lock_guard<std::mutex> hold(lock);
  return recorded;
}

void fail_thread_starts(bool fail) { thread_starts_fail = fail; }

}  // namespace melody::testing_support

// Exported, so that they stand in for libc's in the whole test binary.
extern "C" __attribute__((visibility("default"))) int close(int fd) {
  melody::testing_support::take_close(fd);
  return static_cast<int>(syscall(SYS_close, fd));
}

extern "C" __attribute__((visibility("default"))) int pthread_create(
    pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
  if (melody::testing_support::thread_starts_fail) {
    return EAGAIN;
  }
  using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attributes, start, argument);
}
