// Progress of a run, counted by the renderers and shown on standard error.
#ifndef MELODY_PROGRAM_CONSOLE_PROGRESS_H
#define MELODY_PROGRAM_CONSOLE_PROGRESS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "melody.h"  // sample_rate

namespace melody::program {

struct ProgressCounters {
  std::int64_t files_total = 0;
  std::atomic<std::int64_t> files_done{0};     // written or failed
  std::atomic<std::int64_t> files_planned{0};  // read, with their length known
  std::atomic<std::int64_t> samples_planned{0};
  std::atomic<std::int64_t> samples_rendered{0};
  std::int32_t sample_rate = melody::sample_rate;  // of the samples counted
};

enum class ProgressMode {
  off,
  terminal,  // one line redrawn in place, shown once the work takes long enough
  log,       // a line per update, for a standard error that is no terminal
};

// The mode a run gets: none when quiet (--quiet wins over --progress);
// --progress forces the log form on a non-terminal; otherwise a terminal
// gets progress.
ProgressMode choose_progress_mode(bool forced, bool quiet);

// "3/20 files, 96.0 s of sound, about 2 s left" for the counters after
// `elapsed` seconds.
std::string progress_text(const ProgressCounters& counters, double elapsed);

// Shows the counters while it lives, from a thread of its own (none when
// that thread cannot be started: the run goes on without progress). At the
// end the terminal line is cleared; the log form prints a last line.
class ProgressDisplay {
 public:
  ProgressDisplay(const ProgressCounters& counters, ProgressMode mode);
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

 private:
  void show_until_stopped();

  const ProgressCounters& counters_;
  const ProgressMode mode_;
  const std::chrono::steady_clock::time_point start_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;  // guarded by lock_
  std::thread thread_;
};

}  // namespace melody::program

#endif  // MELODY_PROGRAM_CONSOLE_PROGRESS_H
