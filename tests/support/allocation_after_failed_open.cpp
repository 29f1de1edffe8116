// Preloaded into the melody program by its tests: after an open that
// fails, the next allocation on that thread leaves errno at ENOMEM, as one
// does whose mmap failed before the allocator found room elsewhere. A
// message that read errno after building its path would give that reason
// instead of the open's.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

thread_local bool open_failed = false;

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int noted(int fd) {
  if (fd < 0) {
    open_failed = true;
  }
  return fd;
}

mode_t mode_argument(int flags, std::va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

// Exported in spite of the project's hidden default, so that they stand in for libc's.
extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return noted(next<int (*)(const char*, int, mode_t)>("open")(path, flags, mode));
}

extern "C" __attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return noted(next<int (*)(const char*, int, mode_t)>("open64")(path, flags, mode));
}

extern "C" __attribute__((visibility("default"))) void* malloc(std::size_t size) {
  void* memory = __libc_malloc(size);
  if (open_failed) {
    open_failed = false;
    errno = ENOMEM;
  }
  return memory;
}
