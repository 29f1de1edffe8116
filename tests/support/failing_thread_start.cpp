// Preloaded into the melody program by its tests: pthread_create succeeds
// for the first MELODY_TEST_THREAD_STARTS calls (default 0) and then fails
// with EAGAIN, as it does when the system runs out of threads or memory.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<long> calls{0};

long allowed_starts() {
  const char* text = std::getenv("MELODY_TEST_THREAD_STARTS");
  return text == nullptr ? 0 : std::strtol(text, nullptr, 10);
}

}  // namespace

// Exported in spite of the project's hidden default, so that it stands in for libc's.
extern "C" __attribute__((visibility("default"))) int pthread_create(
    pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
  if (calls++ >= allowed_starts()) {
    return EAGAIN;
  }
  static const auto real = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attributes, start, argument);
}
