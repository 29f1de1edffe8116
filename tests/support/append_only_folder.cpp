// Preloaded into the melody program by its tests: the folder named by
// MELODY_TEST_APPEND_ONLY_DIR behaves as one marked append-only
// (chattr +a), where files may be made and written but no name may be
// removed or replaced: rename and unlink there fail with EPERM.
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool in_folder(const char* path) {
  const char* folder = std::getenv("MELODY_TEST_APPEND_ONLY_DIR");
  const std::size_t length = folder == nullptr ? 0 : std::strlen(folder);
  return length > 0 && std::strncmp(path, folder, length) == 0 && path[length] == '/' &&
         std::strchr(path + length + 1, '/') == nullptr;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int refused() {
  errno = EPERM;
  return -1;
}

}  // namespace

// Exported in spite of the project's hidden default, so that they stand in for libc's.
extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  return in_folder(from) || in_folder(to)
             ? refused()
             : next<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" __attribute__((visibility("default"))) int unlink(const char* path) {
  return in_folder(path) ? refused() : next<int (*)(const char*)>("unlink")(path);
}
