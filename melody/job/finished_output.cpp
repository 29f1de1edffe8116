#include "job/finished_output.h"

#include <fcntl.h>     // open
#include <sys/stat.h>  // fstat
#include <unistd.h>    // pread, close

#include <algorithm>  // std::equal
#include <array>
#include <cerrno>
#include <cstdint>

#include "melody.h"  // wav_header, max_wav_samples

namespace melody::program {

namespace {

constexpr std::int64_t header_size = 44;
constexpr std::int64_t bytes_per_sample = 2;

// The samples a file of `size` bytes holds after the header, or -1 when no
// WAV file that melody writes has that size.
std::int64_t samples_in(std::int64_t size) {
  const std::int64_t data = size - header_size;
  if (data < 0 || data % bytes_per_sample != 0 || data / bytes_per_sample > max_wav_samples) {
    return -1;
  }
  return data / bytes_per_sample;
}

bool read_header(int fd, std::array<std::uint8_t, header_size>& header) {
  std::size_t done = 0;
  while (done < header.size()) {
    const ssize_t got =
        ::pread(fd, header.data() + done, header.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool whole_wav(int fd, SampleRate rate) {
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
    return false;
  }
  const std::int64_t samples = samples_in(static_cast<std::int64_t>(file.st_size));
  std::array<std::uint8_t, header_size> header{};
  if (samples < 0 || !read_header(fd, header)) {
    return false;
  }
  const std::array<std::uint8_t, header_size> expected = wav_header(samples, rate);
  return std::equal(header.begin(), header.end(), expected.begin());
}

}  // namespace

bool holds_whole_wav(const std::string& path, SampleRate rate) {
  // Without blocking on a FIFO or taking a terminal: only a regular file
  // is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool whole = whole_wav(fd, rate);
  ::close(fd);
  return whole;
}

}  // namespace melody::program
