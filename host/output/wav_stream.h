// A rendered score written to a descriptor as a WAV file, encoded as it is
// written.
#ifndef MELODY_HOST_OUTPUT_WAV_STREAM_H
#define MELODY_HOST_OUTPUT_WAV_STREAM_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "melody.h"
#include "output/audio_writer.h"
#include "runtime/sha256.h"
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
[[nodiscard]] int write_wav_stream(int fd, const AudioHeader& header, const SampleBuffer& samples,
                                   WorkerPool& pool, WriteBack write_back);

// A WAV file written to `fd` as its samples come, in order: each piece is
// encoded and written at once, the header with the first one so that a
// reader sniffing the format from its first read finds it whole. Holds
// only the last piece's bytes. With `hash`, keeps the SHA-256 of what it
// wrote.
class WavStreamWriter {
 public:
  WavStreamWriter(int fd, WriteBack write_back, const AudioHeader& header, bool hash);

  // Writes `count` more samples. 0, or the errno value of the write that
  // failed (EINTR once melody is stopping).
  [[nodiscard]] int write(const float* samples, std::size_t count);

  // Writes the header if no sample came. 0, or the errno value.
  [[nodiscard]] int finish();

  // Starts the file again, empty, once the descriptor is back at its start.
  void restart();

  // The hexadecimal SHA-256 of the file written; empty without `hash`.
  std::string sha256();

 private:
  int write_bytes(const std::uint8_t* bytes, std::size_t size);

  int fd_;
  WriteBack write_back_;
  AudioHeader header_;
  bool hash_wanted_;
  std::optional<Sha256> hash_;
  std::vector<std::uint8_t> bytes_;
  std::int64_t written_ = 0;  // bytes, from the file's start
};

}  // namespace melody::host

#endif  // MELODY_HOST_OUTPUT_WAV_STREAM_H
