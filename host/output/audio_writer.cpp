#include "output/audio_writer.h"

#include <fcntl.h>     // open
#include <sys/stat.h>  // fstat
#include <unistd.h>    // pread, close

#include <algorithm>  // std::equal
#include <cerrno>

#include "output/destination.h"
#include "output/wav_stream.h"

namespace melody::host {

namespace {

// The samples a file of `size` bytes holds after the header, or -1 when no
// file that melody writes has that size.
std::int64_t samples_in(std::int64_t size) {
  const std::int64_t data = size - static_cast<std::int64_t>(wav_header_size);
  const auto per_sample = static_cast<std::int64_t>(wav_bytes_per_sample);
  if (data < 0 || data % per_sample != 0 || data / per_sample > max_wav_samples) {
    return -1;
  }
  return data / per_sample;
}

bool read_header(int fd, AudioHeader& header) {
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

bool whole_file(int fd, SampleRate rate) {
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
    return false;
  }
  const std::int64_t samples = samples_in(static_cast<std::int64_t>(file.st_size));
  AudioHeader header{};
  if (samples < 0 || !read_header(fd, header)) {
    return false;
  }
  const AudioHeader expected = audio_header(samples, rate);
  return std::equal(header.begin(), header.end(), expected.begin());
}

// A write that failed inside the render's sink, which stops the render.
struct WriteFailed {
  int reason = 0;
};

}  // namespace

AudioHeader audio_header(std::int64_t sample_count, SampleRate rate) {
  RenderSettings settings;
  settings.rate = rate;
  return wav_header(sample_count, settings);
}

void encode_audio(const float* samples, std::size_t count, std::uint8_t* out) {
  encode_pcm16(samples, count, out);
}

bool holds_whole_audio_file(const std::string& path, SampleRate rate) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool whole = whole_file(fd, rate);
  ::close(fd);
  return whole;
}

WrittenAudio write_render(OpenOutput& output, const AudioHeader& header, bool hash,
                          const RenderSource& source) {
  WavStreamWriter writer(output.fd(), output.write_back(), header, hash);
  const SampleSink sink = [&](const float* samples, std::size_t count) {
    if (const int reason = writer.write(samples, count)) {
      throw WriteFailed{reason};
    }
  };
  std::function<void()> restart;
  if (output.rewritable()) {
    restart = [&] {
      if (const int reason = output.rewind()) {
        throw WriteFailed{reason};
      }
      writer.restart();
    };
  }
  int reason = 0;
  try {
    source(sink, restart);
  } catch (const WriteFailed& failed) {
    reason = failed.reason;
  }
  if (reason == 0) {
    reason = writer.finish();
  }
  WrittenAudio written;
  if (reason != 0) {
    written.failure = output.failure(reason);
    return written;
  }
  written.failure = output.finish();
  if (!written.failure) {
    written.sha256 = writer.sha256();
  }
  return written;
}

WrittenAudio write_render(OpenOutput& output, const AudioHeader& header,
                          const std::vector<PlacedNote>& notes, std::int64_t length,
                          const RenderSettings& settings, const TaskRunner& run_tasks, bool hash,
                          const std::function<void(std::int64_t)>& on_samples) {
  return write_render(output, header, hash,
                      [&](const SampleSink& sink, const std::function<void()>& restart) {
                        std::int64_t written = 0;
                        const SampleSink counted = [&](const float* samples, std::size_t count) {
                          sink(samples, count);
                          written += static_cast<std::int64_t>(count);
                          on_samples(static_cast<std::int64_t>(count));
                        };
                        if (!restart) {
                          stream_score(notes, length, settings, run_tasks, counted);
                          return;
                        }
                        stream_score_with_restart(notes, length, settings, run_tasks, counted, [&] {
                          restart();
                          on_samples(-written);
                          written = 0;
                        });
                      });
}

}  // namespace melody::host
