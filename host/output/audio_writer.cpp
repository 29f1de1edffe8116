/*
 * Writes a render to an opened output as WAV or FLAC, and tells whether a file on disk already is
 * such a render. For writing, write_render picks the writer by container and write_with drives it:
 * the source pushes samples through a sink into the writer, then the writer is finished, its hash
 * taken and the output finished, in that order. A failed write leaves the render as a WriteFailed
 * exception and becomes the output's failure. Where the output can be rewound, the source also
 * gets a callback that starts the file over.
 */
#include "output/audio_writer.h"

#include <fcntl.h>     // open
#include <sys/stat.h>  // fstat
#include <unistd.h>    // pread, close

#include <algorithm>  // std::equal
#include <cerrno>
#include <utility>  // std::move

#include "output/destination.h"
#include "output/wav_stream.h"
#ifdef MELODY_WITH_FLAC
#include "output/flac_stream.h"
#endif

namespace melody::host {

namespace {

// The samples a file of `size` bytes holds after the header, or -1 when no
// file that melody writes has that size.
std::int64_t samples_in(std::int64_t size, SampleFormat format) {
  const std::int64_t data = size - static_cast<std::int64_t>(wav_header_size_of(format));
  const auto per_sample = static_cast<std::int64_t>(sample_format_bytes(format));
  // The division rounds a pad byte away, and the sum below must then give the exact size back. For
  // s24, 4 bytes of data are 1 sample, as 3 + 1 is 4; 5 bytes also divide to 1, but 4 is not 5, so
  // the answer is -1.
  const std::int64_t samples = data < 0 ? -1 : data / per_sample;
  // An odd count of s24 is followed by its pad byte.
  if (samples < 0 || samples > max_wav_samples_of(format) ||
      samples * per_sample + static_cast<std::int64_t>(wav_pad_bytes(samples, format)) != data) {
    return -1;
  }
  return samples;
}

// Fills `header` from the start of the file. pread leaves the descriptor's offset alone and may
// give fewer bytes than asked for, hence the loop; a file that ends too soon gives false.
bool read_header(int fd, std::vector<std::uint8_t>& header) {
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

// A WAV file is judged by its size and its header alone; its samples are not read. `channels` must
// not be 0, since it divides the sample count.
bool whole_file(int fd, SampleRate rate, AudioFormat format, std::int32_t channels) {
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
    return false;
  }
  if (format.container == AudioContainer::flac) {
#ifdef MELODY_WITH_FLAC
    return whole_flac_file(fd, rate, format.samples, channels);
#else
    return false;
#endif
  }
  const std::int64_t samples = samples_in(static_cast<std::int64_t>(file.st_size), format.samples);
  std::vector<std::uint8_t> header(wav_header_size_of(format.samples));
  // The samples of all channels are counted together, so 7 of them in a stereo file end in half a
  // frame and are refused. The header is read last, only once the size fits.
  if (samples < 0 || samples % channels != 0 || !read_header(fd, header)) {
    return false;
  }
  RenderSettings settings;
  settings.rate = rate;
  settings.channels = channels;
  const AudioHeader expected = audio_header(samples / channels, settings, format);
  // The expected header is built for the length found, so a file of another rate, channel count or
  // format differs from it in some byte.
  return std::equal(header.begin(), header.end(), expected.begin(), expected.end());
}

// A write that failed inside the render's sink, which stops the render.
struct WriteFailed {
  int reason = 0;
};

}  // namespace

AudioHeader audio_header(std::int64_t sample_count, SampleRate rate, AudioFormat format) {
  RenderSettings settings;
  settings.rate = rate;
  return audio_header(sample_count, settings, format);
}

// `sample_count` is per channel: whole_file divides by the channels before it calls this.
AudioHeader audio_header(std::int64_t sample_count, const RenderSettings& settings,
                         AudioFormat format) {
  AudioHeader header;
  header.format = format;
  header.rate = settings.rate;
  header.sample_count = sample_count;
  header.channels = channel_count(settings);
  if (format.container == AudioContainer::wav) {
    header.bytes = wav_header(sample_count, settings, format.samples);
  } else {
    // The same checks of the rate and the length: no render is longer.
    (void)wav_header(sample_count, settings);
  }
  return header;
}

void encode_audio(const float* samples, std::size_t count, std::uint8_t* out, SampleFormat format) {
  encode_samples(samples, count, format, out);
}

bool holds_whole_audio_file(const std::string& path, SampleRate rate, AudioFormat format,
                            std::int32_t channels) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer to appear; whole_file then turns it
  // away as no regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool whole = channels >= 1 && channels <= 2 && whole_file(fd, rate, format, channels);
  ::close(fd);
  return whole;
}

namespace {

// Only WriteFailed is caught here. Anything else the source throws goes on to the caller, with
// neither the writer nor the output finished.
template <typename Writer>
WrittenAudio write_with(OpenOutput& output, Writer& writer, const RenderSource& source) {
  const SampleSink sink = [&](const float* samples, std::size_t count) {
    if (const int reason = writer.write(samples, count)) {
      throw WriteFailed{reason};
    }
  };
  // Left empty when the output cannot be rewound, which is how the source learns that it must not
  // start over.
  std::function<void()> restart;
  if (output.rewritable()) {
    restart = [&] {
      // A rewind that fails throws before the writer forgets what it has written.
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
  // After a failed write the writer is not finished, and the first reason is the one reported.
  if (reason == 0) {
    reason = writer.finish();
  }
  WrittenAudio written;
  if (reason != 0) {
    written.failure = output.failure(reason);
    return written;
  }
  // Taken before the output is finished, which closes its descriptor.
  std::string sha256 = writer.sha256();
  written.failure = output.finish();
  // The hash is handed out only once the output has finished without failure.
  if (!written.failure) {
    written.sha256 = std::move(sha256);
  }
  return written;
}

}  // namespace

WrittenAudio write_render(OpenOutput& output, const AudioHeader& header, bool hash,
                          const RenderSource& source) {
  if (header.format.container == AudioContainer::flac) {
#ifdef MELODY_WITH_FLAC
    // Only a temporary file is known to be written from its start, where
    // the STREAMINFO is completed at the end.
    FlacStreamWriter writer(output.fd(), output.write_back(), header, output.rewritable(), hash);
    return write_with(output, writer, source);
#else
    WrittenAudio written;
    written.failure = output.failure(ENOTSUP);
    return written;
#endif
  }
  WavStreamWriter writer(output.fd(), output.write_back(), header, hash);
  return write_with(output, writer, source);
}

// The sink returned refers to `sink`, `written` and `on_samples`, which must outlive it. `count`
// covers all channels, so 1024 stereo samples are reported as 512 frames.
SampleSink counting_frames(const SampleSink& sink, std::int32_t channels, std::int64_t& written,
                           const std::function<void(std::int64_t)>& on_samples) {
  const auto per_frame = static_cast<std::size_t>(channels);
  return [&sink, per_frame, &written, &on_samples](const float* samples, std::size_t count) {
    // Passed on before it is counted, so a piece whose write throws is not reported.
    sink(samples, count);
    const auto frames = static_cast<std::int64_t>(count / per_frame);
    written += frames;
    on_samples(frames);
  };
}

WrittenAudio write_render(OpenOutput& output, const AudioHeader& header,
                          const std::vector<PlacedNote>& notes, std::int64_t length,
                          const RenderSettings& settings, const TaskRunner& run_tasks, bool hash,
                          const std::function<void(std::int64_t)>& on_samples) {
  return write_render(output, header, hash,
                      [&](const SampleSink& sink, const std::function<void()>& restart) {
                        std::int64_t written = 0;
                        const SampleSink counted =
                            counting_frames(sink, channel_count(settings), written, on_samples);
                        if (!restart) {
                          stream_score(notes, length, settings, run_tasks, counted);
                          return;
                        }
                        stream_score_with_restart(notes, length, settings, run_tasks, counted, [&] {
                          restart();
                          // A negative count takes back what was reported: after two pieces of 512
                          // frames, -1024 brings the caller's total to 0. `written` is cleared
                          // next, or a second restart would take the same frames back again.
                          on_samples(-written);
                          written = 0;
                        });
                      });
}

}  // namespace melody::host
