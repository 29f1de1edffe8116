#include "output/stop_report.h"

#include <unistd.h>  // isatty, write

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>

namespace melody::host {

namespace {

// Read by the signal handler, so lock-free.
std::atomic<std::int64_t> inputs{-1};  // -1: no report
std::atomic<std::int64_t> started{0};
std::atomic<std::int64_t> written{0};
std::atomic<bool> to_terminal{false};
std::atomic<bool> said{false};  // a second signal may come while it is said
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// A small buffer that text and decimal numbers are appended to, without
// the allocation or locale a signal handler may not use.
class Line {
 public:
  void add(const char* text) {
    while (*text != '\0' && size_ < sizeof bytes_) {
      bytes_[size_++] = *text++;
    }
  }
  void add(std::int64_t value) {
    char digits[20];
    std::size_t count = 0;
    auto rest = static_cast<std::uint64_t>(value < 0 ? 0 : value);
    do {
      digits[count++] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    while (count > 0 && size_ < sizeof bytes_) {
      bytes_[size_++] = digits[--count];
    }
  }
  void write_to(int fd) const {
    std::size_t done = 0;
    while (done < size_) {
      const ssize_t wrote = ::write(fd, bytes_ + done, size_ - done);
      if (wrote < 0 && errno == EINTR) {
        continue;  // a second signal, handled while the line waited
      }
      if (wrote <= 0) {
        return;  // nothing else to do for a message as melody ends
      }
      done += static_cast<std::size_t>(wrote);
    }
  }

 private:
  char bytes_[128] = {};
  std::size_t size_ = 0;
};

}  // namespace

void report_on_stop(std::int64_t files) {
  to_terminal.store(::isatty(STDERR_FILENO) == 1);
  inputs.store(files);
}

void count_started_input() { ++started; }

void count_written_output() { ++written; }

void say_how_far_it_got(int signal_number) {
  const std::int64_t total = inputs.load();
  // A hangup has no one left to tell.
  if (total < 0 || (signal_number != SIGINT && signal_number != SIGTERM) || said.exchange(true)) {
    return;
  }
  Line line;
  if (to_terminal.load()) {
    line.add("\r\x1b[K");  // over a progress line that may be drawn
  }
  line.add("melody: interrupted: ");
  line.add(written.load());
  line.add(" written, ");
  line.add(total - started.load());
  line.add(" not started\n");
  line.write_to(STDERR_FILENO);
}

}  // namespace melody::host
