// A rendered score written to a descriptor as a FLAC file through libFLAC,
// encoded as its samples come.
#ifndef MELODY_HOST_OUTPUT_FLAC_STREAM_H
#define MELODY_HOST_OUTPUT_FLAC_STREAM_H

#include <cstddef>
#include <memory>
#include <string>

#include "melody.h"
#include "output/audio_writer.h"
#include "output/wav_stream.h"  // WriteBack

namespace melody::host {

// A FLAC file of `header`'s rate, length and sample format (s16 or s24)
// written to `fd` as its samples come, with the same calls as
// WavStreamWriter. Where `seekable`, the file is written from the
// descriptor's start and its STREAMINFO is completed at the end with the
// MD5 of the samples; elsewhere (a pipe) it streams, its STREAMINFO
// carrying the length but no MD5, which a stream cannot go back to write.
class FlacStreamWriter {
 public:
  FlacStreamWriter(int fd, WriteBack write_back, const AudioHeader& header, bool seekable,
                   bool hash);
  ~FlacStreamWriter();
  FlacStreamWriter(const FlacStreamWriter&) = delete;
  FlacStreamWriter& operator=(const FlacStreamWriter&) = delete;

  [[nodiscard]] int write(const float* samples, std::size_t count);
  [[nodiscard]] int finish();
  // Starts the file again, empty, once the descriptor is back at its start.
  void restart();
  std::string sha256();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Whether the regular file open on `fd` is a whole FLAC file at `rate` in
// `format` with `channels` channels, its frames decoding to its STREAMINFO's count of
// samples with its MD5.
bool whole_flac_file(int fd, SampleRate rate, SampleFormat format, std::int32_t channels = 1);

}  // namespace melody::host

#endif  // MELODY_HOST_OUTPUT_FLAC_STREAM_H
