// Samples as WAV files: their bytes, and files written as the program
// writes them.
#ifndef MELODY_PYTHON_WAV_FILES_H
#define MELODY_PYTHON_WAV_FILES_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "owned_stream.h"
#include "settings/audio_format.h"

namespace melody::python {

using FloatArray = pybind11::array_t<float, pybind11::array::c_style>;

// The format named by `container` ("wav", "flac") and `samples` ("s16",
// "s24", "f32"). Throws std::invalid_argument with the words of the
// program's refusal for a name or a combination it refuses.
host::AudioFormat audio_format(const std::string& container, const std::string& samples);

// encode_wav_file(samples) in `format` as a bytes object, encoded straight
// into it.
// `samples` of `channels` 2 are frames, interleaved (an array of shape
// (n, 2)).
pybind11::bytes wav_file_bytes(const FloatArray& samples, std::int32_t rate,
                               const std::string& sample_format, std::int32_t channels);

// wav_header(count, rate) in `format` as a bytes object.
pybind11::bytes wav_header_bytes(std::int64_t count, std::int32_t rate,
                                 const std::string& sample_format, std::int32_t channels);

// Writes the file of `samples` in the format to `path` as the melody
// program writes its outputs (a regular file replaced whole, keeping its
// mode). 0, or the errno value of the step that failed.
int write_wav_file(const std::string& path, const FloatArray& samples, std::int32_t rate,
                   const std::string& container, const std::string& sample_format,
                   std::int32_t channels);

// Writes the WAV file of the whole of `stream`, block by block as it
// comes, as write_wav_file writes a file. 0, or the errno value of the
// step that failed; then the stream is closed and the previous file kept.
// Throws std::invalid_argument for a stream that handed out samples or
// was closed before its end, and what next() throws, the file kept too.
int write_stream_file(const std::string& path, OwnedStream& stream, const std::string& container,
                      const std::string& sample_format);

}  // namespace melody::python

#endif  // MELODY_PYTHON_WAV_FILES_H
