// Writing a WAV file to where the user asked for it, whole or as it is
// rendered.
#ifndef MELODY_HOST_OUTPUT_DESTINATION_H
#define MELODY_HOST_OUTPUT_DESTINATION_H

#include <sys/stat.h>  // struct stat

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>  // std::move

#include "melody.h"
#include "output/deferred_close.h"
#include "output/flush_group.h"
#include "output/temporary_files.h"
#include "output/wav_stream.h"
#include "runtime/failure.h"
#include "runtime/worker_threads.h"

namespace melody::host {

// Where a WAV file goes: a path, or standard output.
struct Destination {
  std::string path;  // unused for standard output
  bool standard_output = false;
};

// An output open for its WAV file's bytes, which come in order.
//
// A regular file, or a path where nothing exists yet, is written to a new
// temporary file beside it that reaches the disk as `sync` says and is then
// renamed over it, so a failure or a signal leaves any previous file as it
// was and no partial file; the result has the previous file's permissions
// (and its owner and group as far as the system lets this user keep them),
// or those a plain create gives under the umask. The file's write-back
// starts as it is written, so that the flush has little left. The previous
// file is held open across the rename and closed after it, on `closer`'s
// threads when one is given, so that its blocks are freed off the rename
// and off the caller's way. A symbolic link to a regular file is followed:
// the file it leads to is replaced so, in its own folder, and the link
// kept. Anything else (a device, a FIFO, a link to one or to nothing) is
// written directly, and standard output as it is.
class OpenOutput {
 public:
  // Opens `destination`; empty on failure, with the failure in `failure`.
  static std::unique_ptr<OpenOutput> open(const Destination& destination, SyncMode sync,
                                          DeferredClose* closer,
                                          std::optional<SystemFailure>& failure);
  ~OpenOutput();  // an output never finished: its temporary file removed
  OpenOutput(const OpenOutput&) = delete;
  OpenOutput& operator=(const OpenOutput&) = delete;

  int fd() const { return fd_; }
  // How each write is followed up: write-back started for a temporary file.
  WriteBack write_back() const { return temporary_.empty() ? WriteBack::leave : WriteBack::start; }
  // Whether the whole file can be written again from its start (a
  // temporary file, which nobody reads yet).
  bool rewritable() const { return !temporary_.empty(); }
  // Back to the start of a rewritable output. 0, or the errno value.
  [[nodiscard]] int rewind();

  // The failed write, for the caller's `reason`.
  SystemFailure failure(int reason) const;

  // Flushes, closes and renames the output into place; every step is
  // checked. Empty on success.
  std::optional<SystemFailure> finish();

 private:
  OpenOutput(std::string path, bool standard_output, SyncMode sync, DeferredClose* closer)
      : path_(std::move(path)), standard_output_(standard_output), sync_(sync), closer_(closer) {}

  std::string path_;    // as the user gave it, for messages
  std::string target_;  // the file renamed over: path_, or the file its links lead to
  bool standard_output_;
  SyncMode sync_;
  DeferredClose* closer_;
  int fd_ = -1;
  std::string temporary_;                // empty when the output is written directly
  std::optional<struct stat> replaced_;  // the previous file, when there is one
  std::unique_ptr<TemporaryFileGuard> guard_;
};

// Writes the WAV file of `samples` to `destination`, with `header` =
// wav_header(samples.size()), which the caller takes first so that a file
// too long for WAV fails before anything is opened; the pool's threads
// encode while the file is written. Every write, the flush and the close
// are checked; a temporary file reaches the disk before its rename
// through its own fsync unless `sync` says otherwise. Empty on success,
// else the failed write with the system's reason (for standard output,
// for example, a broken pipe when SIGPIPE is ignored).
std::optional<SystemFailure> write_wav(const Destination& destination, const AudioHeader& header,
                                       const SampleBuffer& samples, WorkerPool& pool,
                                       DeferredClose* closer = nullptr,
                                       SyncMode sync = SyncMode::each_file());

}  // namespace melody::host

#endif  // MELODY_HOST_OUTPUT_DESTINATION_H
