#include "output/flac_stream.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <vector>

#include "output/flac_encoder.h"
#include "runtime/descriptor_io.h"
#include "runtime/sha256.h"
#include "runtime/stop_request.h"

namespace melody::host {

namespace {

// Samples converted to integers at a time, so that a long piece needs no
// buffer of its own size.
constexpr std::size_t slice_samples = std::size_t{1} << 16;

unsigned bits_of(SampleFormat format) { return format == SampleFormat::s24 ? 24U : 16U; }

}  // namespace

struct FlacStreamWriter::State {
  State(int fd_, WriteBack write_back_, const AudioHeader& header_, bool seekable_, bool hash_)
      : fd(fd_),
        write_back(write_back_),
        header(header_),
        seekable(seekable_),
        hash_wanted(hash_) {}

  int fd;
  WriteBack write_back;
  AudioHeader header;
  bool seekable;
  bool hash_wanted;
  FLAC__StreamEncoder* encoder = nullptr;
  // What the encoder wrote since the last flush: libFLAC hands its marker,
  // its STREAMINFO and each frame apart, and a reader sniffing a pipe
  // wants more than the four bytes of the marker in its first read.
  std::vector<std::uint8_t> pending;
  std::int64_t position = 0;   // of the descriptor, where `pending` goes
  std::optional<Sha256> hash;  // of a stream, which is written in order
  std::string digest;          // of a file, read back once finished
  std::vector<FLAC__int32> integers;
  int reason = 0;           // the first failed write's errno value
  bool discarding = false;  // an encoder let go: nothing it writes counts

  int flush() {
    if (pending.empty() || reason != 0) {
      return reason;
    }
    if (stop_signal() != 0) {
      return reason = EINTR;  // the file is removed and melody ends by the signal
    }
    if (const int failed = write_all(fd, pending.data(), pending.size())) {
      return reason = failed;
    }
    if (write_back == WriteBack::start) {
      start_write_back(fd, position, static_cast<std::int64_t>(pending.size()));
    }
    if (hash) {
      hash->update(pending.data(), pending.size());
    }
    position += static_cast<std::int64_t>(pending.size());
    pending.clear();
    return 0;
  }

  static FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder* /*encoder*/,
                                                 const FLAC__byte buffer[], size_t bytes,
                                                 uint32_t /*samples*/, uint32_t /*frame*/,
                                                 void* data) {
    auto& state = *static_cast<State*>(data);
    if (state.discarding) {
      return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    try {
      state.pending.insert(state.pending.end(), buffer, buffer + bytes);
    } catch (const std::bad_alloc&) {
      state.reason = ENOMEM;
    }
    // A frame at a time is written as it comes once the header went out.
    if (state.reason == 0 && state.pending.size() >= (std::size_t{1} << 16)) {
      state.flush();
    }
    return state.reason == 0 ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                             : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }

  static FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder* /*encoder*/,
                                               FLAC__uint64 offset, void* data) {
    auto& state = *static_cast<State*>(data);
    if (state.discarding) {
      return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    if (state.flush() != 0) {
      return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    if (::lseek(state.fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
      state.reason = errno;
      return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    state.position = static_cast<std::int64_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  }

  static FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder* /*encoder*/,
                                               FLAC__uint64* offset, void* data) {
    const auto& state = *static_cast<const State*>(data);
    *offset = static_cast<FLAC__uint64>(state.position) + state.pending.size();
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }

  // A new encoder, its header waiting in `pending`. 0 or the errno value.
  int start() {
    encoder = FLAC__stream_encoder_new();
    if (encoder == nullptr) {
      return reason = ENOMEM;
    }
    const bool set =
        set_up_flac_encoder(encoder, static_cast<unsigned>(header.channels),
                            bits_of(header.format.samples), header.rate.hz, header.sample_count);
    if (!set || FLAC__stream_encoder_init_stream(encoder, on_write, seekable ? on_seek : nullptr,
                                                 seekable ? on_tell : nullptr, nullptr,
                                                 this) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
      return reason = reason != 0 ? reason : EIO;
    }
    return reason;
  }

  // The SHA-256 of the file as it stands, its STREAMINFO written again at
  // the end: read back, which costs little next to encoding it. 0 or the
  // errno value of the read.
  int hash_file() {
    Sha256 file_hash;
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    for (off_t offset = 0;;) {
      const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        return reason = errno;
      }
      if (got == 0) {
        break;
      }
      file_hash.update(buffer.data(), static_cast<std::size_t>(got));
      offset += got;
    }
    digest = hex_digest(file_hash.digest());
    return 0;
  }

  void stop() {
    if (encoder != nullptr) {
      discarding = true;  // deleting finishes the encoder, which writes
      FLAC__stream_encoder_delete(encoder);
      encoder = nullptr;
      discarding = false;
    }
  }
};

FlacStreamWriter::FlacStreamWriter(int fd, WriteBack write_back, const AudioHeader& header,
                                   bool seekable, bool hash)
    : state_(std::make_unique<State>(fd, write_back, header, seekable, hash)) {
  restart();
}

FlacStreamWriter::~FlacStreamWriter() { state_->stop(); }

void FlacStreamWriter::restart() {
  State& state = *state_;
  state.stop();
  state.pending.clear();
  state.reason = 0;
  state.position = 0;
  state.hash.reset();
  if (state.hash_wanted && !state.seekable) {
    state.hash.emplace();
  }
  // A second pass compresses to another length: nothing of the first may
  // stay behind its end.
  if (state.seekable && ::ftruncate(state.fd, 0) != 0) {
    state.reason = errno;
    return;
  }
  (void)state.start();
}

int FlacStreamWriter::write(const float* samples, std::size_t count) {
  State& state = *state_;
  try {
    state.integers.resize(std::min(count, slice_samples));
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  for (std::size_t done = 0; done < count && state.reason == 0;) {
    const std::size_t size = std::min(slice_samples, count - done);
    pcm_samples(samples + done, size, state.header.format.samples, state.integers.data());
    // libFLAC counts frames; a slice holds whole ones, its size even.
    const auto frames = size / static_cast<std::size_t>(state.header.channels);
    if (FLAC__stream_encoder_process_interleaved(state.encoder, state.integers.data(),
                                                 static_cast<uint32_t>(frames)) == 0 &&
        state.reason == 0) {
      state.reason = EIO;
    }
    done += size;
  }
  return state.reason != 0 ? state.reason : state.flush();
}

int FlacStreamWriter::finish() {
  State& state = *state_;
  if (state.reason != 0 || state.encoder == nullptr) {
    return state.reason != 0 ? state.reason : EIO;
  }
  // Writes the last frame and, where it can seek, the STREAMINFO again
  // with the MD5 of the samples, which libFLAC always computes.
  if (FLAC__stream_encoder_finish(state.encoder) == 0 && state.reason == 0) {
    state.reason = EIO;
  }
  FLAC__stream_encoder_delete(state.encoder);
  state.encoder = nullptr;
  if (state.reason != 0 || state.flush() != 0) {
    return state.reason;
  }
  return state.hash_wanted && state.seekable ? state.hash_file() : 0;
}

std::string FlacStreamWriter::sha256() {
  State& state = *state_;
  return state.hash ? hex_digest(state.hash->digest()) : state.digest;
}

namespace {

struct Check {
  std::int64_t decoded = 0;
  std::optional<FLAC__StreamMetadata_StreamInfo> info;
  bool failed = false;
};

FLAC__StreamDecoderWriteStatus on_frame(const FLAC__StreamDecoder* /*decoder*/,
                                        const FLAC__Frame* frame,
                                        const FLAC__int32* const /*buffer*/[], void* data) {
  static_cast<Check*>(data)->decoded += frame->header.blocksize;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void on_metadata(const FLAC__StreamDecoder* /*decoder*/, const FLAC__StreamMetadata* metadata,
                 void* data) {
  if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
    static_cast<Check*>(data)->info = metadata->data.stream_info;
  }
}

void on_error(const FLAC__StreamDecoder* /*decoder*/, FLAC__StreamDecoderErrorStatus /*status*/,
              void* data) {
  static_cast<Check*>(data)->failed = true;
}

}  // namespace

bool whole_flac_file(int fd, SampleRate rate, SampleFormat format, std::int32_t channels) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    return false;
  }
  std::FILE* file = ::fdopen(copy, "rb");
  if (file == nullptr) {
    ::close(copy);
    return false;
  }
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  if (decoder == nullptr) {
    std::fclose(file);
    return false;
  }
  Check check;
  FLAC__stream_decoder_set_md5_checking(decoder, true);
  bool whole = false;
  // The decoder owns the file from here and closes it when finished.
  if (FLAC__stream_decoder_init_FILE(decoder, file, on_frame, on_metadata, on_error, &check) ==
      FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    const bool decoded =
        FLAC__stream_decoder_process_until_end_of_stream(decoder) != 0 &&
        FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
    const bool md5_matches = FLAC__stream_decoder_finish(decoder) != 0;
    constexpr std::array<FLAC__byte, 16> no_md5{};
    whole = decoded && md5_matches && !check.failed && check.info &&
            check.info->channels == static_cast<std::uint32_t>(channels) &&
            check.info->bits_per_sample == bits_of(format) &&
            check.info->sample_rate == static_cast<unsigned>(rate.hz) &&
            static_cast<std::int64_t>(check.info->total_samples) == check.decoded &&
            !std::equal(no_md5.begin(), no_md5.end(), check.info->md5sum);
  } else {
    std::fclose(file);
  }
  FLAC__stream_decoder_delete(decoder);
  return whole;
}

}  // namespace melody::host
