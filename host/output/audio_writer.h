// An audio file as the hosts write it, in one room: its header, the bytes
// of its samples, whether a file already holds a whole one, and a render
// written into an open output as it comes. The format itself is tonekit's;
// another format changes tonekit's audio room and this one.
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

namespace melody::host {

class OpenOutput;

// The header of an audio file, as tonekit makes it.
using AudioHeader = std::array<std::uint8_t, wav_header_size>;

// The header of the file of `sample_count` samples at `rate`. Throws as
// wav_header does: std::length_error for more than max_wav_samples.
AudioHeader audio_header(std::int64_t sample_count, SampleRate rate);

// The bytes that `count` samples take after the header.
constexpr std::size_t audio_data_bytes(std::size_t count) { return wav_bytes_per_sample * count; }

// Writes the audio_data_bytes(count) bytes of these samples to `out`.
void encode_audio(const float* samples, std::size_t count, std::uint8_t* out);

// True when `path` is (or links to) a regular file that melody wrote whole:
// its header is the one melody writes at `rate` for as many samples as the
// file's length holds. An empty or cut file, left by a crash or a full
// disk, a directory, a dangling link or any other file is not whole. Only
// a regular file is read, so a FIFO or a terminal never blocks it.
bool holds_whole_audio_file(const std::string& path, SampleRate rate);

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

// write_render of the render of `notes`, with `header` = audio_header(length,
// settings.rate), which the caller takes first so that a file too long
// fails before anything is opened: where the output can be written
// again, one pass, and a second from its start only where the mix is to
// be divided by its peak; elsewhere one stream, which makes two passes
// inside where a division may be needed. `on_samples` hears of the samples
// written as they are, and of a restart as minus those written before it.
WrittenAudio write_render(OpenOutput& output, const AudioHeader& header,
                          const std::vector<PlacedNote>& notes, std::int64_t length,
                          const RenderSettings& settings, const TaskRunner& run_tasks, bool hash,
                          const std::function<void(std::int64_t)>& on_samples);

}  // namespace melody::host

#endif  // MELODY_HOST_OUTPUT_AUDIO_WRITER_H
