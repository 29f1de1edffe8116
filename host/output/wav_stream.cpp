#include "output/wav_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <new>
#include <vector>

#include "runtime/descriptor_io.h"
#include "runtime/stop_request.h"

namespace melody::host {

namespace {

// Samples per chunk: 2 MiB of bytes, big enough that a write costs little
// per byte and the pool's threads share a chunk's encoding, small enough
// that both buffers stay within the caches' reach.
constexpr std::size_t chunk_samples = std::size_t{1} << 20;

// Samples per encoding task within a chunk.
constexpr std::size_t slice_samples = std::size_t{1} << 16;

// The samples in chunk `index` of a file of `total`; 0 past the end.
std::size_t chunk_size(std::size_t index, std::size_t total) {
  const std::size_t begin = index * chunk_samples;
  return begin < total ? std::min(chunk_samples, total - begin) : 0;
}

int write_chunks(int fd, const AudioHeader& header, const SampleBuffer& samples, WorkerPool& pool,
                 WriteBack write_back) {
  const std::size_t total = samples.size();
  const SampleFormat format = header.format.samples;
  // Each buffer keeps room for the header in front, so that the header
  // goes out in one write with the first chunk: a reader of a pipe that
  // sniffs the format from its first read (sox) would find the header
  // alone too few bytes and refuse the file.
  std::vector<std::uint8_t> buffers[2];
  for (std::vector<std::uint8_t>& buffer : buffers) {
    buffer.resize(header.size() + audio_data_bytes(chunk_size(0, total), format));
  }
  std::copy(header.begin(), header.end(), buffers[0].begin());
  if (total == 0) {
    return write_all(fd, header.data(), header.size());
  }
  // Round k encodes chunk k into one buffer while task 0 writes chunk
  // k - 1 from the other; one more round writes the last chunk.
  const std::size_t chunks = (total + chunk_samples - 1) / chunk_samples;
  int write_error = 0;
  for (std::size_t round = 0; round <= chunks && write_error == 0; ++round) {
    if (stop_signal() != 0) {
      return EINTR;  // the file is removed and melody ends by the signal
    }
    const std::size_t begin = round * chunk_samples;
    const std::size_t size = chunk_size(round, total);
    const std::size_t slices = (size + slice_samples - 1) / slice_samples;
    std::uint8_t* encoded = buffers[round % 2].data() + header.size();
    // Chunk 0 is written with the header before it.
    const std::size_t finished_header = round == 1 ? header.size() : 0;
    const std::uint8_t* finished =
        buffers[(round + 1) % 2].data() + header.size() - finished_header;
    const std::size_t finished_bytes =
        round == 0 ? 0 : finished_header + audio_data_bytes(chunk_size(round - 1, total), format);
    pool.run(1 + slices, [&](std::size_t task) {
      if (task == 0) {
        if (finished_bytes > 0) {
          write_error = write_all(fd, finished, finished_bytes);
        }
        if (finished_bytes > 0 && write_error == 0 && write_back == WriteBack::start) {
          const std::size_t offset =
              header.size() - finished_header + audio_data_bytes(begin - chunk_samples, format);
          start_write_back(fd, static_cast<std::int64_t>(offset),
                           static_cast<std::int64_t>(finished_bytes));
        }
        return;
      }
      const std::size_t first = (task - 1) * slice_samples;
      const std::size_t count = std::min(slice_samples, size - first);
      encode_audio(samples.data() + begin + first, count, encoded + audio_data_bytes(first, format),
                   format);
    });
  }
  if (write_error == 0 && audio_pad_bytes(static_cast<std::int64_t>(total), format) != 0) {
    const std::uint8_t pad = 0;  // after a data chunk of an odd size
    write_error = write_all(fd, &pad, 1);
  }
  return write_error;
}

}  // namespace

int write_wav_stream(int fd, const AudioHeader& header, const SampleBuffer& samples,
                     WorkerPool& pool, WriteBack write_back) {
  try {
    return write_chunks(fd, header, samples, pool, write_back);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

WavStreamWriter::WavStreamWriter(int fd, WriteBack write_back, const AudioHeader& header, bool hash)
    : fd_(fd), write_back_(write_back), header_(header), hash_wanted_(hash) {
  restart();
}

void WavStreamWriter::restart() {
  written_ = 0;
  hash_.reset();
  if (hash_wanted_) {
    hash_.emplace();
  }
}

int WavStreamWriter::write_bytes(const std::uint8_t* bytes, std::size_t size) {
  if (stop_signal() != 0) {
    return EINTR;  // the file is removed and melody ends by the signal
  }
  if (const int reason = write_all(fd_, bytes, size)) {
    return reason;
  }
  if (write_back_ == WriteBack::start) {
    start_write_back(fd_, written_, static_cast<std::int64_t>(size));
  }
  if (hash_) {
    hash_->update(bytes, size);
  }
  written_ += static_cast<std::int64_t>(size);
  return 0;
}

int WavStreamWriter::write(const float* samples, std::size_t count) {
  try {
    const std::size_t header = written_ == 0 ? header_.size() : 0;
    bytes_.resize(header + audio_data_bytes(count, header_.format.samples));
    std::copy(header_.begin(), header_.begin() + static_cast<std::ptrdiff_t>(header),
              bytes_.begin());
    encode_audio(samples, count, bytes_.data() + header, header_.format.samples);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return write_bytes(bytes_.data(), bytes_.size());
}

int WavStreamWriter::finish() {
  if (written_ == 0) {
    return write_bytes(header_.data(), header_.size());
  }
  // A data chunk of an odd size (an odd count of s24) ends in a pad byte.
  const std::uint8_t pad = 0;
  const std::int64_t data = written_ - static_cast<std::int64_t>(header_.size());
  return data % 2 != 0 ? write_bytes(&pad, 1) : 0;
}

std::string WavStreamWriter::sha256() { return hash_ ? hex_digest(hash_->digest()) : ""; }

}  // namespace melody::host
