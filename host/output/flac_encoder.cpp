/*
 * Turns 16-bit PCM bytes into a complete FLAC file held in memory. The encoder is configured
 * first, then opened as a stream whose write, seek and tell callbacks share one growing buffer,
 * and the samples are fed to it slice by slice. Finishing the encoder may still call those
 * callbacks, so the buffer has to outlive it and is handed out only afterwards. A failure at any
 * step gives an empty vector instead of a partial file.
 */
#include "output/flac_encoder.h"

#include <algorithm>
#include <new>

namespace melody::host {

// Must run before the encoder is initialised, since libFLAC's setters refuse after that. The first
// refusal skips the remaining setters and gives false. `samples` counts frames, not the samples of
// all channels together.
bool set_up_flac_encoder(FLAC__StreamEncoder* encoder, unsigned channels, unsigned bits,
                         int rate_hz, std::int64_t samples) {
  bool set = FLAC__stream_encoder_set_channels(encoder, channels) != 0;
  set = set && FLAC__stream_encoder_set_bits_per_sample(encoder, bits);
  set = set && FLAC__stream_encoder_set_sample_rate(encoder, static_cast<uint32_t>(rate_hz));
  set = set && FLAC__stream_encoder_set_compression_level(encoder, flac_compression_level);
  return set && FLAC__stream_encoder_set_total_samples_estimate(encoder,
                                                                static_cast<FLAC__uint64>(samples));
}

namespace {

// Samples converted to integers at a time, so that a long piece needs no
// buffer of its own size.
constexpr std::size_t slice_samples = std::size_t{1} << 16;

// The file as libFLAC writes it, with the seeks that complete its
// STREAMINFO at the end.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  // Where the next write lands; after a seek back it is less than bytes.size().
  std::size_t position = 0;
  bool failed = false;

  static FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder* /*encoder*/,
                                                 const FLAC__byte buffer[], size_t size,
                                                 uint32_t /*samples*/, uint32_t /*frame*/,
                                                 void* data) {
    auto& file = *static_cast<MemoryFile*>(data);
    try {
      // Grows only when the write passes the end, so a rewrite after a seek keeps what follows:
      // with 1000 bytes held, 34 written at 8 end at 42 and replace in place.
      if (file.bytes.size() < file.position + size) {
        file.bytes.resize(file.position + size);
      }
    } catch (const std::bad_alloc&) {
      // The exception must not unwind through libFLAC's C frames, so it becomes a status and this
      // flag.
      file.failed = true;
      return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    std::copy(buffer, buffer + size,
              file.bytes.begin() + static_cast<std::ptrdiff_t>(file.position));
    file.position += size;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  }

  static FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder* /*encoder*/,
                                               FLAC__uint64 offset, void* data) {
    auto& file = *static_cast<MemoryFile*>(data);
    // Seeking to the very end is allowed; beyond it would leave a gap.
    if (offset > file.bytes.size()) {
      return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    file.position = static_cast<std::size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  }

  static FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder* /*encoder*/,
                                               FLAC__uint64* offset, void* data) {
    *offset = static_cast<const MemoryFile*>(data)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }
};

}  // namespace

// `count` is the samples of all channels together, two bytes each, and must be a multiple of
// `channels`.
std::vector<std::uint8_t> flac_file_of_pcm16(const std::uint8_t* samples, std::size_t count,
                                             int rate_hz, unsigned channels) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  if (encoder == nullptr) {
    return {};
  }
  MemoryFile file;
  bool done = false;
  try {
    std::vector<FLAC__int32> integers(std::min(count, slice_samples));
    // The channel check comes first, so that neither the remainder nor the division meets a zero.
    done = (channels == 1 || channels == 2) && count % channels == 0 &&
           set_up_flac_encoder(encoder, channels, 16, rate_hz,
                               static_cast<std::int64_t>(count / channels)) &&
           FLAC__stream_encoder_init_stream(encoder, MemoryFile::on_write, MemoryFile::on_seek,
                                            MemoryFile::on_tell, nullptr,
                                            &file) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    // A count of 150000 goes in slices of 65536, 65536 and 18928.
    for (std::size_t at = 0; done && at < count; at += integers.size()) {
      const std::size_t size = std::min(integers.size(), count - at);
      for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t* sample = samples + 2 * (at + i);
        // Low byte first; the cast restores the sign: FE FF is 65534, which becomes -2.
        integers[i] = static_cast<std::int16_t>(sample[0] | sample[1] << 8);
      }
      // libFLAC counts frames; a slice, of an even size, holds whole ones.
      done = FLAC__stream_encoder_process_interleaved(encoder, integers.data(),
                                                      static_cast<uint32_t>(size / channels)) != 0;
    }
  } catch (const std::bad_alloc&) {
    // Falls through, so that the encoder is still finished and deleted.
    done = false;
  }
  // Finishing writes the last frame and completes the STREAMINFO.
  done = FLAC__stream_encoder_finish(encoder) != 0 && done && !file.failed;
  FLAC__stream_encoder_delete(encoder);
  return done ? std::move(file.bytes) : std::vector<std::uint8_t>{};
}

}  // namespace melody::host
