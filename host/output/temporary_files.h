// Temporary files that must not outlive an interrupted melody.
#ifndef MELODY_HOST_OUTPUT_TEMPORARY_FILES_H
#define MELODY_HOST_OUTPUT_TEMPORARY_FILES_H

#include <string>

namespace melody::host {

// Makes SIGINT, SIGTERM and SIGHUP (each unless it was ignored when melody
// started, as under nohup) stop melody without leaving a temporary file:
// the handler records the signal (runtime/stop_request.h) and at once
// removes every temporary file that a guard has named, before anything
// waits, so that a KILL that follows soon after (a job manager's, GNU
// parallel's) finds nothing to leave. While no temporary file exists it
// then ends the process at once, so that a thread waiting for input does
// not hold it up; otherwise each writer abandons its own file (or
// completes its rename) and the last one ends the process by the signal,
// as the signal would have.
void stop_on_signals();

struct NamedTemporary;

// Counts one temporary file as existing while the object lives: create the
// file only after the guard, and remove or rename it before the guard
// ends. Once a stop is requested no new guard is allowed.
class TemporaryFileGuard {
 public:
  TemporaryFileGuard();
  ~TemporaryFileGuard();
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

  // False when melody is stopping: create no file then.
  bool allowed() const { return allowed_; }

  // Makes `path` the guard's file, which a stopping signal removes: named
  // before the file is created (and again for another name), so that the
  // file never exists unnamed. A stop that came meanwhile is the caller's
  // to see, after the create. False when the name is too long to keep, as
  // it would be to create.
  bool name(const std::string& path);
  // The named file is not the guard's (a create that found another file
  // there): the handler leaves it alone.
  void forget();

 private:
  bool allowed_;
  NamedTemporary* named_ = nullptr;  // the guard's slot, once named
};

}  // namespace melody::host

#endif  // MELODY_HOST_OUTPUT_TEMPORARY_FILES_H
