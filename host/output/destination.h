// Writing a finished WAV file to where the user asked for it.
#ifndef MELODY_HOST_OUTPUT_DESTINATION_H
#define MELODY_HOST_OUTPUT_DESTINATION_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "melody.h"
#include "output/deferred_close.h"
#include "runtime/failure.h"
#include "runtime/worker_threads.h"

namespace melody::host {

// Where a WAV file goes: a path, or standard output.
struct Destination {
  std::string path;  // unused for standard output
  bool standard_output = false;
};

// Writes the WAV file of `samples` to `destination`, with `header` =
// wav_header(samples.size()), which the caller takes first so that a file
// too long for WAV fails before anything is opened; the pool's threads
// encode while the file is written. Every write, the flush and the close
// are checked.
//
// A regular file, or a path where nothing exists yet, is written to a new
// temporary file beside it that is flushed to the disk and then renamed
// over it, so a failure or a signal leaves any previous file as it was and
// no partial file; the result has the previous file's permissions (and
// its owner and group as far as the system lets this user keep them), or
// those a plain create gives under the umask. The file's write-back starts
// as it is written, so that the flush has little left. The previous file
// is held open across the rename and closed after it, on `closer`'s
// threads when one is given, so that its blocks are freed off the rename
// and off the caller's way. Anything else (a device, a FIFO, a symbolic
// link) is written directly. Empty on success, else the failed write with
// the system's reason (for standard output, for example, a broken pipe
// when SIGPIPE is ignored).
std::optional<SystemFailure> write_wav(const Destination& destination,
                                       const std::array<std::uint8_t, 44>& header,
                                       const SampleBuffer& samples, WorkerPool& pool,
                                       DeferredClose* closer = nullptr);

}  // namespace melody::host

#endif  // MELODY_HOST_OUTPUT_DESTINATION_H
