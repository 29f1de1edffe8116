// Preloaded into the melody program by its tests: the first write to a
// regular file stops until the test lets it go, so that a test can act
// while an output is being written. In MELODY_TEST_STALL_DIR the shim
// writes "stalled" (the stalled thread's id) when it stops, "interrupts"
// (how many signals it has seen since) after each signal that reaches
// that thread, and goes on once the test has made "go" there.
#include <dlfcn.h>
#include <poll.h>  // ppoll
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::atomic<bool> stalled_once{false};

// Written whole under another name and renamed, so that the test never
// reads half of it.
void announce(const std::string& dir, const char* name, long value) {
  const std::string path = dir + "/" + name;
  const std::string part = path + ".part";
  FILE* file = std::fopen(part.c_str(), "w");
  if (file == nullptr) {
    return;
  }
  std::fprintf(file, "%ld\n", value);
  std::fclose(file);
  std::rename(part.c_str(), path.c_str());
}

bool is_regular_file(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

void stall_first_file_write(int fd) {
  const char* dir = std::getenv("MELODY_TEST_STALL_DIR");
  if (dir == nullptr || !is_regular_file(fd) || stalled_once.exchange(true)) {
    return;
  }
  const int saved_errno = errno;
  // The stopping signals are let in only while the thread waits, so that
  // none comes between two waits unseen; they are held back before the
  // stall is announced, or a signal that a test sends at once, on a
  // loaded machine before the thread has got this far, would be handled
  // uncounted and the test would wait for it for ever.
  sigset_t stopping;
  sigemptyset(&stopping);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&stopping, number);
  }
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &stopping, &before);
  announce(dir, "stalled", static_cast<long>(gettid()));
  const std::string go = std::string(dir) + "/go";
  long interrupts = 0;
  struct stat status {};
  while (stat(go.c_str(), &status) != 0) {
    const timespec pause{0, 2000000};
    if (ppoll(nullptr, 0, &pause, &before) < 0 && errno == EINTR) {
      announce(dir, "interrupts", ++interrupts);
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = saved_errno;
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Exported in spite of the project's hidden default, so that they stand in for libc's.
extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data,
                                                                size_t size) {
  stall_first_file_write(fd);
  static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  return next(fd, data, size);
}

extern "C" __attribute__((visibility("default"))) ssize_t writev(int fd, const struct iovec* parts,
                                                                 int count) {
  stall_first_file_write(fd);
  static const auto next = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  return next(fd, parts, count);
}
