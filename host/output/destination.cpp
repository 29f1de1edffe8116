#include "output/destination.h"

#include <fcntl.h>     // open, O_PATH
#include <sys/stat.h>  // lstat, fchmod
#include <unistd.h>    // fsync, fchown, close, unlink, getpid

#include <atomic>
#include <cerrno>
#include <cstdio>  // std::rename

#include "output/stop_report.h"
#include "output/temporary_files.h"
#include "output/wav_stream.h"

namespace melody::host {

namespace {

// The temporary name keeps this much of the output's own name, so that it
// stays within the file system's name length.
constexpr std::size_t kept_name_length = 100;

// What goes into the file, whichever way it is opened, and who closes a
// file it replaces.
struct WavContent {
  const std::array<std::uint8_t, 44>& header;
  const SampleBuffer& samples;
  WorkerPool& pool;
  DeferredClose* closer;
};

int write_content(int fd, const WavContent& content, WriteBack write_back = WriteBack::leave) {
  return write_wav_stream(fd, content.header, content.samples, content.pool, write_back);
}

SystemFailure cannot_write(const std::string& path, int reason) {
  return SystemFailure{SystemFailure::Action::write, path, false, reason};
}

// Why the finished file could not be renamed over `path`. In a sticky
// directory (such as /tmp) only the owner of a file, or of the directory,
// may replace it, even where everyone may write: said so, since the
// system's word for it is only "Operation not permitted".
SystemFailure cannot_replace(const std::string& path, const struct stat* previous, int reason) {
  using Action = SystemFailure::Action;
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct stat folder {};
  const bool others_in_sticky = (reason == EPERM || reason == EACCES) && previous != nullptr &&
                                ::stat(directory.c_str(), &folder) == 0 &&
                                (folder.st_mode & S_ISVTX) != 0 &&
                                previous->st_uid != ::geteuid() && folder.st_uid != ::geteuid();
  const Action action = previous == nullptr ? Action::write
                        : others_in_sticky  ? Action::replace_others_in_sticky
                                            : Action::replace;
  return SystemFailure{action, path, false, reason};
}

// The next name for a temporary file beside `path`.
std::string temporary_name(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name_start) + "." + path.substr(name_start, kept_name_length) + "." +
         std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

std::optional<SystemFailure> write_directly(const std::string& path, const WavContent& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return cannot_write(path, errno);
  }
  if (const int reason = write_content(fd, content)) {
    ::close(fd);
    return cannot_write(path, reason);
  }
  if (::close(fd) != 0) {  // the descriptor is gone either way
    return cannot_write(path, errno);
  }
  count_written_output();
  return std::nullopt;
}

// Gives the temporary file the replaced file's owner and group, or failing
// that (only root may give a file away) its group, which a user may give
// to a file when the user belongs to that group; otherwise the file stays
// the user's own. Before the mode, since changing the owner may clear
// mode bits.
void keep_owner(int fd, const struct stat& previous) {
  if (::fchown(fd, previous.st_uid, previous.st_gid) != 0) {
    static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), previous.st_gid));
  }
}

// 0, or the errno value of the first step that failed: the mode, the
// content, the flush, the close (which happens whatever came before).
int fill_temporary(int fd, const struct stat* previous, const WavContent& content) {
  int reason = 0;
  if (previous != nullptr) {
    keep_owner(fd, *previous);
  }
  if (previous != nullptr && ::fchmod(fd, previous->st_mode & 0777) != 0) {
    reason = errno;
  }
  if (reason == 0) {
    reason = write_content(fd, content, WriteBack::start);
  }
  if (reason == 0 && ::fsync(fd) != 0) {
    reason = errno;
  }
  if (::close(fd) != 0 && reason == 0) {
    reason = errno;
  }
  return reason;
}

// The file a rename is about to replace, held open across it so that the
// system frees its blocks when this closes, not inside the rename, with the
// directory locked for every other job that writes into it; with a closer,
// on the closer's thread. Holding it is only for speed: a file that cannot
// be held is replaced all the same.
class ReplacedFile {
 public:
  ReplacedFile(const std::string& path, DeferredClose* closer)
      : fd_(::open(path.c_str(), hold_flags)), closer_(closer) {}
  ~ReplacedFile() {
    if (fd_ >= 0 && closer_ != nullptr) {
      closer_->close(fd_);
    } else if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

 private:
  // A reference that neither reads the file nor runs a device's open,
  // whatever took the file's place since it was looked at.
#if defined(O_PATH)
  static constexpr int hold_flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
#else
  static constexpr int hold_flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif
  int fd_;
  DeferredClose* closer_;
};

std::optional<SystemFailure> replace_whole(const std::string& path, const struct stat* previous,
                                           const WavContent& content) {
  const TemporaryFileGuard guard;  // ends once the file is renamed or removed
  if (!guard.allowed()) {
    return cannot_write(path, EINTR);  // stopping: never said, since melody ends
  }
  std::string temporary;
  int fd = -1;
  // Created exclusively, so that no other file is ever opened by mistake.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = temporary_name(path);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      break;
    }
  }
  if (fd < 0) {
    return cannot_write(path, errno);
  }
  int reason = fill_temporary(fd, previous, content);
  if (reason == 0) {
    const std::optional<ReplacedFile> replaced =
        previous != nullptr ? std::optional<ReplacedFile>(std::in_place, path, content.closer)
                            : std::nullopt;
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
      const int renaming = errno;
      ::unlink(temporary.c_str());
      return cannot_replace(path, previous, renaming);
    }
  }
  if (reason != 0) {
    ::unlink(temporary.c_str());
    return cannot_write(path, reason);
  }
  count_written_output();  // while the guard holds melody from ending
  return std::nullopt;
}

std::optional<SystemFailure> write_file(const std::string& path, const WavContent& content) {
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (S_ISREG(existing.st_mode)) {
      return replace_whole(path, &existing, content);
    }
    return write_directly(path, content);
  }
  if (errno == ENOENT) {
    return replace_whole(path, nullptr, content);
  }
  return write_directly(path, content);  // which reports why lstat failed
}

}  // namespace

std::optional<SystemFailure> write_wav(const Destination& destination,
                                       const std::array<std::uint8_t, 44>& header,
                                       const SampleBuffer& samples, WorkerPool& pool,
                                       DeferredClose* closer) {
  const WavContent content{header, samples, pool, closer};
  if (!destination.standard_output) {
    return write_file(destination.path, content);
  }
  if (const int reason = write_content(STDOUT_FILENO, content)) {
    return SystemFailure{SystemFailure::Action::write, "", true, reason};
  }
  return std::nullopt;
}

}  // namespace melody::host
