/*
 * Looks for the directory first, makes the path from the top down when it is missing, then looks
 * again at what stands there.
 */
#include "job/output_directory.h"

#include <sys/stat.h>  // mkdir, stat

#include <cerrno>

namespace melody::program {

namespace {

using Action = host::SystemFailure::Action;

bool is_directory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Makes `path` after the folders above it; 0 or the errno value of the
// mkdir that failed, whose folder is then `failed`.
int make_with_parents(const std::string& path, std::string& failed) {
  // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b", where `end` is npos and
  // the loop ends.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string folder = path.substr(0, end);
    // A plain file gives EEXIST too; at the end of the path, the later stat turns it into ENOTDIR.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      failed = folder;
      return errno;
    }
    if (end == std::string::npos) {
      return 0;
    }
  }
}

}  // namespace

std::optional<host::SystemFailure> make_output_directory(const std::string& path) {
  if (is_directory(path)) {
    return std::nullopt;
  }
  std::string failed;
  if (const int reason = make_with_parents(path, failed)) {
    return host::SystemFailure{Action::make_directory, failed, false, reason};
  }
  struct stat status {};
  // errno is read only after stat has failed.
  const int reason = ::stat(path.c_str(), &status) != 0 ? errno
                     : !S_ISDIR(status.st_mode)         ? ENOTDIR
                                                        : 0;
  if (reason == 0) {
    return std::nullopt;
  }
  return host::SystemFailure{Action::write_into, path, false, reason};
}

}  // namespace melody::program
