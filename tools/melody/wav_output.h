// Writing a rendered score as a WAV file, encoded as it is written.
#ifndef MELODY_PROGRAM_WAV_OUTPUT_H
#define MELODY_PROGRAM_WAV_OUTPUT_H

#include <array>
#include <cstdint>

#include "melody.h"
#include "worker_threads.h"

namespace melody::program {

// Writes encode_wav_file(samples) to `fd`, checking every write, with
// `header` = wav_header(samples.size()), which the caller takes first so
// that a file too long for WAV fails before anything is opened. The
// samples are encoded in chunks on the pool's threads while the chunk
// before is written, through two buffers of a few megabytes, not one of
// the whole file. False with errno set (ENOMEM when the buffers cannot be
// had).
bool write_wav(int fd, const std::array<std::uint8_t, 44>& header, const SampleBuffer& samples,
               WorkerPool& pool);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_WAV_OUTPUT_H
