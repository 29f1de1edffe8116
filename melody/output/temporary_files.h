// Temporary files that must not outlive an interrupted melody.
#ifndef MELODY_PROGRAM_OUTPUT_TEMPORARY_FILES_H
#define MELODY_PROGRAM_OUTPUT_TEMPORARY_FILES_H

#include <string>

namespace melody::program {

// Makes SIGINT, SIGTERM and SIGHUP remove every registered temporary file
// before they end the process as they would have.
void remove_temporary_files_on_signals();

// Temporary files that can be registered at once: one for each of melody's
// jobs at the most it allows, and a few more.
inline constexpr int max_temporary_files = 1024 + 8;

// Registers `path` for removal on those signals while the object lives; the
// string must outlive it. Register before the file is created: removing a
// name that does not exist yet is harmless. Past max_temporary_files the
// file is written all the same, only not removed on a signal.
class TemporaryFileGuard {
 public:
  explicit TemporaryFileGuard(const std::string& path);
  ~TemporaryFileGuard();
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

 private:
  int slot_;
};

}  // namespace melody::program

#endif  // MELODY_PROGRAM_OUTPUT_TEMPORARY_FILES_H
