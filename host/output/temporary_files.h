// Temporary files that must not outlive an interrupted melody.
#ifndef MELODY_HOST_OUTPUT_TEMPORARY_FILES_H
#define MELODY_HOST_OUTPUT_TEMPORARY_FILES_H

namespace melody::host {

// Makes SIGINT, SIGTERM and SIGHUP (each unless it was ignored when melody
// started, as under nohup) stop melody without leaving a temporary file:
// the handler only records the signal (runtime/stop_request.h). While no
// temporary file exists it then ends the process at once, so that a thread
// waiting for input does not hold it up; otherwise each writer removes its
// own file (or completes its rename) and the last one ends the process by
// the signal, as the signal would have.
void stop_on_signals();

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

 private:
  bool allowed_;
};

}  // namespace melody::host

#endif  // MELODY_HOST_OUTPUT_TEMPORARY_FILES_H
