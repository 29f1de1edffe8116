#include "output/stale_temporaries.h"

#include <cstdint>
#include <optional>
#include <string_view>

#if defined(__linux__)
#include <dirent.h>    // opendir, readdir
#include <fcntl.h>     // open, AT_SYMLINK_NOFOLLOW
#include <signal.h>    // kill
#include <sys/stat.h>  // stat, fstatat
#include <unistd.h>    // read, close, getpid, unlinkat

#include <cerrno>
#endif

namespace melody::host {

namespace {

constexpr std::string_view temporary_suffix = ".tmp";
constexpr std::size_t machine_digits = 16;

std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty() || text.size() > 19) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// The process id and the mark of a temporary file's name, when it is one.
struct TemporaryName {
  std::uint64_t pid = 0;
  std::uint64_t start = 0;
  std::string_view machine;
};

// ".<name>.<pid>-<n>.<start>-<machine>.tmp", read from its end, since the
// name may hold any bytes.
std::optional<TemporaryName> read_temporary_name(std::string_view name) {
  if (name.size() < 2 || name.front() != '.' || name.size() <= temporary_suffix.size() ||
      name.substr(name.size() - temporary_suffix.size()) != temporary_suffix) {
    return std::nullopt;
  }
  std::string_view body = name.substr(0, name.size() - temporary_suffix.size());
  const std::size_t mark_dot = body.rfind('.');
  if (mark_dot == std::string_view::npos || mark_dot == 0) {
    return std::nullopt;
  }
  const std::string_view mark = body.substr(mark_dot + 1);
  body = body.substr(0, mark_dot);
  const std::size_t count_dot = body.rfind('.');
  if (count_dot == std::string_view::npos || count_dot == 0) {
    return std::nullopt;
  }
  const std::string_view process = body.substr(count_dot + 1);
  const std::size_t mark_dash = mark.find('-');
  const std::size_t process_dash = process.find('-');
  if (mark_dash == std::string_view::npos || process_dash == std::string_view::npos ||
      mark.size() - mark_dash - 1 != machine_digits || !decimal(process.substr(process_dash + 1))) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> pid = decimal(process.substr(0, process_dash));
  const std::optional<std::uint64_t> start = decimal(mark.substr(0, mark_dash));
  if (!pid || !start) {
    return std::nullopt;
  }
  return TemporaryName{*pid, *start, mark.substr(mark_dash + 1)};
}

#if defined(__linux__)

// The first bytes of a small file of /proc, or empty.
std::string read_small_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return {};
  }
  char bytes[1024];
  std::string text;
  ssize_t got = 0;
  while ((got = ::read(fd, bytes, sizeof bytes)) > 0 && text.size() < 4096) {
    text.append(bytes, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// Field 22 of /proc/<pid>/stat, the start time in clock ticks since boot;
// read after the command's closing parenthesis, since the command may hold
// spaces and parentheses.
std::optional<std::uint64_t> start_time_of(const std::string& pid) {
  const std::string stat = read_small_file("/proc/" + pid + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) {
    return std::nullopt;
  }
  std::size_t at = close + 1;
  for (int field = 3; field <= 22; ++field) {
    while (at < stat.size() && stat[at] == ' ') {
      ++at;
    }
    const std::size_t end = std::min(stat.find(' ', at), stat.size());
    if (field == 22) {
      return decimal(std::string_view(stat).substr(at, end - at));
    }
    at = end;
  }
  return std::nullopt;
}

// This boot of this machine, and the namespace its process ids belong to,
// in 16 hexadecimal digits (FNV-1a); empty when the system does not say.
std::string machine_key() {
  const std::string boot = read_small_file("/proc/sys/kernel/random/boot_id");
  struct stat space {};
  if (boot.empty() || ::stat("/proc/self/ns/pid", &space) != 0) {
    return {};
  }
  std::uint64_t hash = 0xcbf29ce484222325U;
  std::string identity = boot;
  identity.append(":").append(std::to_string(space.st_ino));
  for (const char c : identity) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3U;
  }
  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string key(machine_digits, '0');
  for (std::size_t i = 0; i < machine_digits; ++i) {
    key[machine_digits - 1 - i] = hex_digits[(hash >> (4 * i)) & 0xf];
  }
  return key;
}

std::string make_mark() {
  const std::string key = machine_key();
  const std::optional<std::uint64_t> start = start_time_of(std::to_string(::getpid()));
  if (key.empty() || !start) {
    return {};
  }
  std::string mark = ".";
  mark.append(std::to_string(*start)).append("-").append(key);
  return mark;
}

// Whether the process that named a temporary file is gone. A process
// that exists but cannot be looked at counts as alive.
bool process_gone(const TemporaryName& name) {
  if (name.pid == 0 || name.pid > static_cast<std::uint64_t>(INT32_MAX)) {
    return false;
  }
  if (::kill(static_cast<pid_t>(name.pid), 0) != 0 && errno == ESRCH) {
    return true;
  }
  const std::optional<std::uint64_t> start = start_time_of(std::to_string(name.pid));
  return start && *start != name.start;
}

#endif

}  // namespace

const std::string& temporary_name_mark() {
#if defined(__linux__)
  static const std::string mark = make_mark();
#else
  static const std::string mark;  // no way to tell a live process's files apart
#endif
  return mark;
}

std::size_t remove_stale_temporaries(const std::string& directory) {
  std::size_t removed = 0;
#if defined(__linux__)
  const std::string& mark = temporary_name_mark();
  if (mark.empty()) {
    return 0;
  }
  const std::string_view machine = std::string_view(mark).substr(mark.size() - machine_digits);
  DIR* folder = ::opendir(directory.empty() ? "." : directory.c_str());
  if (folder == nullptr) {
    return 0;
  }
  const int fd = ::dirfd(folder);
  while (const struct dirent* entry = ::readdir(folder)) {
    const std::optional<TemporaryName> name = read_temporary_name(entry->d_name);
    struct stat file {};
    if (name && name->machine == machine && process_gone(*name) &&
        ::fstatat(fd, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(file.st_mode) &&
        ::unlinkat(fd, entry->d_name, 0) == 0) {
      ++removed;
    }
  }
  ::closedir(folder);
#else
  static_cast<void>(directory);
  static_cast<void>(&read_temporary_name);
#endif
  return removed;
}

}  // namespace melody::host
