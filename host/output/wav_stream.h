// A rendered score written to a descriptor as a WAV file, encoded as it is
// written.
#ifndef MELODY_HOST_OUTPUT_WAV_STREAM_H
#define MELODY_HOST_OUTPUT_WAV_STREAM_H

#include <array>
#include <cstdint>

#include "melody.h"
#include "runtime/worker_threads.h"

namespace melody::host {

// What happens to each chunk once it is written.
enum class WriteBack {
  leave,  // to the system, as for a pipe or a file that is not flushed
  start,  // started on its way to the disk, for a file flushed at its end
};

// Writes encode_wav_file(samples) to `fd`, checking every write, with
// `header` = wav_header(samples.size()). The samples are encoded in chunks
// on the pool's threads while the chunk before is written, through two
// buffers of a few megabytes, not one of the whole file. With
// WriteBack::start, `fd` is a file written from its start, and each chunk's
// write-back starts as soon as it is written, so that the disk works while
// the rest is encoded and the final flush has little left. 0, or the
// errno value of the write that failed (ENOMEM when the buffers cannot be
// had).
[[nodiscard]] int write_wav_stream(int fd, const std::array<std::uint8_t, 44>& header,
                                   const SampleBuffer& samples, WorkerPool& pool,
                                   WriteBack write_back);

}  // namespace melody::host

#endif  // MELODY_HOST_OUTPUT_WAV_STREAM_H
