#include "console/progress.h"

#include <unistd.h>  // isatty

#include <cmath>
#include <cstdio>
#include <cstdlib>  // std::getenv, std::strtol
#include <system_error>

#include "console/messages.h"
#include "melody.h"

namespace melody::program {

namespace {

using Clock = std::chrono::steady_clock;

// Shorter work ends before anyone would notice a progress line.
constexpr std::chrono::milliseconds default_terminal_delay{500};
constexpr std::chrono::milliseconds terminal_interval{100};
constexpr std::chrono::milliseconds log_interval{1000};

std::string fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// The share of the whole run done, from the samples rendered against the
// samples all files would need at the average length of those read so far.
double fraction_done(const ProgressCounters& counters) {
  const auto planned_files = static_cast<double>(counters.files_planned.load());
  const auto planned_samples = static_cast<double>(counters.samples_planned.load());
  if (planned_files == 0.0 || planned_samples == 0.0) {
    return static_cast<double>(counters.files_done.load()) /
           static_cast<double>(counters.files_total);
  }
  const double expected_samples =
      planned_samples / planned_files * static_cast<double>(counters.files_total);
  return static_cast<double>(counters.samples_rendered.load()) / expected_samples;
}

// MELODY_PROGRESS_DELAY_MS replaces the delay, for tests that must see the
// line however fast the machine renders; at 0 the line is drawn at once.
std::chrono::milliseconds terminal_delay() {
  const char* text = std::getenv("MELODY_PROGRESS_DELAY_MS");
  if (text == nullptr || *text == '\0') {
    return default_terminal_delay;
  }
  char* end = nullptr;
  const long milliseconds = std::strtol(text, &end, 10);
  if (*end != '\0' || milliseconds < 0 || milliseconds > 60'000) {
    return default_terminal_delay;
  }
  return std::chrono::milliseconds{milliseconds};
}

}  // namespace

ProgressMode choose_progress_mode(bool forced, bool quiet) {
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  if (quiet) {
    return ProgressMode::off;
  }
  if (forced) {
    return terminal ? ProgressMode::terminal : ProgressMode::log;
  }
  return terminal ? ProgressMode::terminal : ProgressMode::off;
}

std::string progress_text(const ProgressCounters& counters, double elapsed) {
  const double seconds_of_sound = static_cast<double>(counters.samples_rendered.load()) /
                                  static_cast<double>(counters.sample_rate);
  std::string text = std::to_string(counters.files_done.load()) + "/" +
                     std::to_string(counters.files_total) + " files, " +
                     fixed(seconds_of_sound, 1) + " s of sound";
  const double done = fraction_done(counters);
  if (counters.files_done.load() == counters.files_total) {
    return text;
  }
  if (done > 0.0 && done < 1.0) {
    text += ", about " + fixed(std::ceil(elapsed * (1.0 - done) / done), 0) + " s left";
  } else {
    text += ", " + fixed(std::floor(elapsed), 0) + " s so far";
  }
  return text;
}

ProgressDisplay::ProgressDisplay(const ProgressCounters& counters, ProgressMode mode)
    : counters_(counters), mode_(mode), start_(Clock::now()) {
  if (mode_ == ProgressMode::off || counters_.files_total == 0) {
    return;
  }
  try {
    thread_ = std::thread([this] { show_until_stopped(); });
  } catch (const std::system_error&) {
    // No progress then; the work itself does not need it.
  }
}

ProgressDisplay::~ProgressDisplay() {
  if (!thread_.joinable()) {
    return;
  }
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  if (mode_ == ProgressMode::terminal) {
    clear_progress_line();
  } else {
    const std::chrono::duration<double> elapsed = Clock::now() - start_;
    print_status("progress: " + progress_text(counters_, elapsed.count()));
  }
}

void ProgressDisplay::show_until_stopped() {
  const bool terminal = mode_ == ProgressMode::terminal;
  const std::chrono::milliseconds delay = terminal ? terminal_delay() : log_interval;
  auto next = start_ + delay;
  std::unique_lock<std::mutex> hold(lock_);
  if (terminal && delay.count() == 0) {
    // Drawn even when the work is already done, so that a test always sees it.
    show_progress_line(progress_text(counters_, 0.0));
    next += terminal_interval;
  }
  while (!wake_.wait_until(hold, next, [this] { return stopping_; })) {
    const std::chrono::duration<double> elapsed = Clock::now() - start_;
    const std::string text = progress_text(counters_, elapsed.count());
    if (terminal) {
      show_progress_line(text);
    } else {
      print_status("progress: " + text);
    }
    next += terminal ? terminal_interval : log_interval;
  }
}

}  // namespace melody::program
