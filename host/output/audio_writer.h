// An audio file as the hosts write it, in one room: its header, the bytes
// of its samples, whether a file already holds a whole one, and a render
// written into an open output as it comes. WAV itself is tonekit's, FLAC
// libFLAC's (flac_stream.*); another format changes these rooms alone.
#ifndef MELODY_HOST_OUTPUT_AUDIO_WRITER_H
#define MELODY_HOST_OUTPUT_AUDIO_WRITER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "melody.h"
#include "runtime/failure.h"
#include "settings/audio_format.h"

namespace melody::host {

class OpenOutput;

// What an audio file is to hold, taken before anything is opened: its
// format, rate and length, and for WAV the header as tonekit makes it
// (FLAC's encoder writes its own).
struct AudioHeader {
  AudioHeader() = default;
  // The header of a 16-bit WAV file, as tonekit's wav_header gives it.
  AudioHeader(const std::array<std::uint8_t, wav_header_size>& wav)
      : bytes(wav.begin(), wav.end()) {}

  const std::uint8_t* data() const { return bytes.data(); }
  std::size_t size() const { return bytes.size(); }
  std::vector<std::uint8_t>::const_iterator begin() const { return bytes.begin(); }
  std::vector<std::uint8_t>::const_iterator end() const { return bytes.end(); }

  AudioFormat format;
  SampleRate rate;
  std::int64_t sample_count = 0;    // frames: a sample of each channel
  std::int32_t channels = 1;        // 1, or 2 interleaved left then right
  std::vector<std::uint8_t> bytes;  // WAV only
};

// The header of the file of `sample_count` samples at `rate` in `format`.
// Throws as wav_header does: std::length_error for more than the format
// holds (max_wav_samples for FLAC, the longest render).
AudioHeader audio_header(std::int64_t sample_count, SampleRate rate, AudioFormat format = {});

// The header of a file of `frame_count` frames at settings.rate with
// channel_count(settings) channels; throws as wav_header does.
AudioHeader audio_header(std::int64_t frame_count, const RenderSettings& settings,
                         AudioFormat format);

// The bytes that `count` samples take after a WAV header, their pad byte
// (audio_pad_bytes) left out.
constexpr std::size_t audio_data_bytes(std::size_t count, SampleFormat format = SampleFormat::s16) {
  return sample_format_bytes(format) * count;
}

// The zero byte after the samples of a WAV file of `count`, where the
// data chunk's size is odd.
constexpr std::size_t audio_pad_bytes(std::int64_t count, SampleFormat format) {
  return wav_pad_bytes(count, format);
}

// Writes the audio_data_bytes(count, format) bytes of these samples to `out`.
void encode_audio(const float* samples, std::size_t count, std::uint8_t* out,
                  SampleFormat format = SampleFormat::s16);

// True when `path` is (or links to) a regular file that melody wrote whole
// in `format`: a WAV file whose header is the one melody writes at `rate`
// for as many samples as the file's length holds; a FLAC file at `rate`
// whose frames decode to the samples its STREAMINFO counts, with the MD5
// it records. An empty or cut file, left by a crash or a full disk, a
// directory, a dangling link or any other file is not whole. Only a
// regular file is read, so a FIFO or a terminal never blocks it.
// `channels` is the count the file is to have.
bool holds_whole_audio_file(const std::string& path, SampleRate rate, AudioFormat format = {},
                            std::int32_t channels = 1);

// Hands the samples of a render to `sink`, in order. Where the output can
// be written again, `restart` empties it so that the render may start over
// (it throws when it cannot, which stops the render); elsewhere it is
// empty.
using RenderSource =
    std::function<void(const SampleSink& sink, const std::function<void()>& restart)>;

// What write_render left: a failure, or none and the file's SHA-256.
struct WrittenAudio {
  std::optional<SystemFailure> failure;
  std::string sha256;  // hexadecimal, of the bytes as they were written; with `hash` only
};

// Writes the file of `header` to `output` with the samples that `source`
// hands on, each encoded and written as it comes (the header with the
// first, so that a reader that sniffs the format finds it whole), then
// finishes the output. Every write is checked; a write that fails stops
// the source, and its failure is returned. What else the source throws
// passes through, and the output, never finished, is removed.
WrittenAudio write_render(OpenOutput& output, const AudioHeader& header, bool hash,
                          const RenderSource& source);

// `sink`, counting the frames of `channels` samples it hands on in
// `written` and telling `on_samples` of each stretch's, as progress counts
// them. It refers to all three, which must outlive it.
SampleSink counting_frames(const SampleSink& sink, std::int32_t channels, std::int64_t& written,
                           const std::function<void(std::int64_t)>& on_samples);

// write_render of the render of `notes`, with `header` = audio_header(length,
// settings.rate), which the caller takes first so that a file too long
// fails before anything is opened: where the output can be written
// again, one pass, and a second from its start only where the mix is to
// be divided by its peak; elsewhere one stream, which makes two passes
// inside where a division may be needed. `on_samples` hears of the samples
// written as they are, and of a restart as minus those written before it;
// with two channels (channel_count(settings)), it counts frames.
WrittenAudio write_render(OpenOutput& output, const AudioHeader& header,
                          const std::vector<PlacedNote>& notes, std::int64_t length,
                          const RenderSettings& settings, const TaskRunner& run_tasks, bool hash,
                          const std::function<void(std::int64_t)>& on_samples);

}  // namespace melody::host

#endif  // MELODY_HOST_OUTPUT_AUDIO_WRITER_H
