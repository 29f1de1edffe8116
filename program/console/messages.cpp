#include "console/messages.h"

#include <cstdio>
#include <mutex>

#include "runtime/stop_request.h"
#include "words/escape.h"

namespace melody::program {

void print_message(const std::string& text) { print_status("melody: " + text); }

namespace {

std::mutex standard_error_lock;
bool progress_line_shown = false;  // guarded by standard_error_lock

// Carriage return, then erase to the end of the line (ECMA-48 EL).
constexpr char erase_line[] = "\r\x1b[K";

void write_locked(const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stderr); }

}  // namespace

void print_status(const std::string& text) {
  const std::string line = host::escape_unprintable(text) + "\n";
  const std::lock_guard<std::mutex> hold(standard_error_lock);
  if (host::stop_signal() != 0) {
    return;  // what fails from here on fails because melody is stopping
  }
  write_locked(progress_line_shown ? erase_line + line : line);
  progress_line_shown = false;
}

void show_progress_line(const std::string& text) {
  const std::lock_guard<std::mutex> hold(standard_error_lock);
  write_locked(erase_line + host::escape_unprintable(text));
  progress_line_shown = true;
}

void clear_progress_line() {
  const std::lock_guard<std::mutex> hold(standard_error_lock);
  if (progress_line_shown) {
    write_locked(erase_line);
    progress_line_shown = false;
  }
}

}  // namespace melody::program
