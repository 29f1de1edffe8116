#include "output_file.h"

#include <fcntl.h>     // open
#include <sys/stat.h>  // lstat, fchmod
#include <unistd.h>    // write, fsync, close, unlink, getpid

#include <atomic>
#include <cerrno>
#include <cstdio>  // std::rename
#include <optional>

#include "messages.h"
#include "temporary_files.h"

namespace melody::program {

namespace {

// The temporary name keeps this much of the output's own name, so that it
// stays within the file system's name length.
constexpr std::size_t kept_name_length = 100;

std::string failure(const std::string& path, int error) {
  return with_reason("cannot write \"" + path + "\"", error);
}

// Closes and checks; the descriptor is gone either way.
bool close_checked(int fd) { return ::close(fd) == 0; }

// The next name for a temporary file beside `path`.
std::string temporary_name(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name_start) + "." + path.substr(name_start, kept_name_length) + "." +
         std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

bool write_directly(const std::string& path, const ContentWriter& write_content,
                    std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = failure(path, errno);
    return false;
  }
  if (!write_content(fd)) {
    const int reason = errno;
    ::close(fd);
    error = failure(path, reason);
    return false;
  }
  if (!close_checked(fd)) {
    error = failure(path, errno);
    return false;
  }
  return true;
}

bool replace_whole(const std::string& path, const struct stat* previous,
                   const ContentWriter& write_content, std::string& error) {
  std::string temporary;
  std::optional<TemporaryFileGuard> guard;  // ends before `temporary` does
  int fd = -1;
  // Created exclusively, so that no other file is ever opened by mistake.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    guard.reset();
    temporary = temporary_name(path);
    guard.emplace(temporary);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      break;
    }
  }
  if (fd < 0) {
    error = failure(path, errno);
    return false;
  }
  const bool written = (previous == nullptr || ::fchmod(fd, previous->st_mode & 0777) == 0) &&
                       write_content(fd) && ::fsync(fd) == 0;
  int reason = written ? 0 : errno;
  if (!close_checked(fd) && reason == 0) {
    reason = errno;
  }
  if (reason == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) {
    reason = errno;
  }
  if (reason != 0) {
    ::unlink(temporary.c_str());
    error = failure(path, reason);
    return false;
  }
  return true;
}

}  // namespace

bool write_standard_output(const ContentWriter& write_content, std::string& error) {
  if (!write_content(STDOUT_FILENO)) {
    error = with_reason("cannot write standard output", errno);
    return false;
  }
  return true;
}

bool write_output_file(const std::string& path, const ContentWriter& write_content,
                       std::string& error) {
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (S_ISREG(existing.st_mode)) {
      return replace_whole(path, &existing, write_content, error);
    }
    return write_directly(path, write_content, error);
  }
  if (errno == ENOENT) {
    return replace_whole(path, nullptr, write_content, error);
  }
  return write_directly(path, write_content, error);  // which reports why lstat failed
}

}  // namespace melody::program
