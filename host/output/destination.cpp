#include "output/destination.h"

#include <fcntl.h>     // open, O_PATH
#include <sys/stat.h>  // lstat, fchmod
#include <unistd.h>    // fchown, close, unlink, getpid, lseek

#include <algorithm>  // std::min
#include <atomic>
#include <cerrno>
#include <cstdio>   // std::rename
#include <cstdlib>  // realpath, free
#include <functional>
#include <memory>

#include "output/audio_writer.h"
#include "output/flush_group.h"
#include "output/stale_temporaries.h"
#include "output/stop_report.h"
#include "output/temporary_files.h"
#include "output/wav_stream.h"
#include "runtime/stop_request.h"

namespace melody::host {

namespace {

// The temporary name keeps this much of the output's own name, so that it
// stays within the file system's name length.
constexpr std::size_t kept_name_length = 100;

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
         std::to_string(::getpid()) + "-" + std::to_string(counter++) + temporary_name_mark() +
         ".tmp";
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

// A new temporary file beside `path`, created exclusively so that no
// other file is ever opened by mistake, each name given to `guard` before
// it is tried: its descriptor, or -1 with errno. Open for reading too, so
// that a format whose header is completed at the end (FLAC's STREAMINFO)
// can hash the file as it stands.
int create_temporary(const std::string& path, std::string& temporary, TemporaryFileGuard& guard) {
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = temporary_name(path);
    if (!guard.name(temporary)) {
      errno = ENAMETOOLONG;
      break;
    }
    fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int reason = errno;
      guard.forget();  // no file of its own, or another's
      errno = reason;
    }
    if (fd < 0 && errno != EEXIST) {
      break;
    }
  }
  return fd;
}

}  // namespace

std::unique_ptr<OpenOutput> OpenOutput::open(const Destination& destination, SyncMode sync,
                                             DeferredClose* closer,
                                             std::optional<SystemFailure>& failure) {
  std::unique_ptr<OpenOutput> output(
      new OpenOutput(destination.path, destination.standard_output, sync, closer));
  if (destination.standard_output) {
    output->fd_ = STDOUT_FILENO;
    return output;
  }
  const std::string& path = destination.path;
  struct stat existing {};
  const bool exists = ::lstat(path.c_str(), &existing) == 0;
  const int lstat_reason = errno;
  output->target_ = path;
  if (exists && S_ISLNK(existing.st_mode)) {
    // A link to a regular file: that file is replaced whole, as any other.
    struct stat linked {};
    char* real = ::stat(path.c_str(), &linked) == 0 && S_ISREG(linked.st_mode)
                     ? ::realpath(path.c_str(), nullptr)
                     : nullptr;
    if (real != nullptr) {
      output->target_ = real;
      std::free(real);
      existing = linked;
    }
  }
  if ((exists && !S_ISREG(existing.st_mode)) || (!exists && lstat_reason != ENOENT)) {
    // A device, a FIFO or a link is written as it is; the open reports
    // why lstat failed.
    output->fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (output->fd_ < 0) {
      failure = cannot_write(path, errno);
      return nullptr;
    }
    return output;
  }
  output->guard_ = std::make_unique<TemporaryFileGuard>();  // ends once renamed or removed
  if (!output->guard_->allowed()) {
    failure = cannot_write(path, EINTR);  // stopping: never said, since melody ends
    return nullptr;
  }
  std::string temporary;
  output->fd_ = create_temporary(output->target_, temporary, *output->guard_);
  if (output->fd_ < 0) {
    failure = cannot_write(path, errno);
    return nullptr;
  }
  output->temporary_ = temporary;
  // A signal's handler may have looked for the name just before the file
  // came to be.
  if (stop_signal() != 0) {
    failure = cannot_write(path, EINTR);
    return nullptr;
  }
  if (exists) {
    output->replaced_ = existing;
    keep_owner(output->fd_, existing);
    if (::fchmod(output->fd_, existing.st_mode & 0777) != 0) {
      failure = cannot_write(path, errno);
      return nullptr;
    }
  }
  return output;
}

OpenOutput::~OpenOutput() {
  if (fd_ >= 0 && !standard_output_) {
    ::close(fd_);
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
  }
}

int OpenOutput::rewind() { return ::lseek(fd_, 0, SEEK_SET) == 0 ? 0 : errno; }

SystemFailure OpenOutput::failure(int reason) const {
  return standard_output_ ? SystemFailure{SystemFailure::Action::write, "", true, reason}
                          : cannot_write(path_, reason);
}

std::optional<SystemFailure> OpenOutput::finish() {
  if (standard_output_) {
    return std::nullopt;
  }
  int reason = temporary_.empty() ? 0 : sync_output(fd_, sync_);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && reason == 0) {  // the descriptor is gone either way
    reason = errno;
  }
  if (reason != 0) {
    return failure(reason);
  }
  if (!temporary_.empty()) {
    const std::optional<ReplacedFile> replaced =
        replaced_ ? std::optional<ReplacedFile>(std::in_place, target_, closer_) : std::nullopt;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
      SystemFailure failure = cannot_replace(path_, replaced_ ? &*replaced_ : nullptr, errno);
      // Where the folder lets no name go (append-only), say what stays.
      if (::unlink(temporary_.c_str()) != 0 && errno != ENOENT) {
        failure.left_behind = temporary_;
      }
      temporary_.clear();
      return failure;
    }
    temporary_.clear();
  }
  count_written_output();  // while the guard holds melody from ending
  return std::nullopt;
}

std::optional<SystemFailure> write_wav(const Destination& destination, const AudioHeader& header,
                                       const SampleBuffer& samples, WorkerPool& pool,
                                       DeferredClose* closer, SyncMode sync) {
  std::optional<SystemFailure> failure;
  const std::unique_ptr<OpenOutput> output = OpenOutput::open(destination, sync, closer, failure);
  if (!output) {
    return failure;
  }
  if (header.format.container != AudioContainer::wav) {
    // Encoded in order on this thread, as a render's samples would come.
    return write_render(*output, header, false,
                        [&](const SampleSink& sink, const std::function<void()>& /*restart*/) {
                          constexpr std::size_t piece = std::size_t{1} << 20;
                          for (std::size_t done = 0; done < samples.size(); done += piece) {
                            sink(samples.data() + done, std::min(piece, samples.size() - done));
                          }
                        })
        .failure;
  }
  if (const int reason =
          write_wav_stream(output->fd(), header, samples, pool, output->write_back())) {
    return output->failure(reason);
  }
  return output->finish();
}

}  // namespace melody::host
