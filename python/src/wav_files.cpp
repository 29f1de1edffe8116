#include "wav_files.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "output/audio_writer.h"
#include "output/destination.h"  // the host core's atomic output
#include "output/wav_stream.h"
#include "runtime/worker_threads.h"
#include "sample_arrays.h"
#include "words/range_words.h"

namespace melody::python {

namespace py = pybind11;

namespace {

RenderSettings settings_of(std::int32_t rate, std::int32_t channels) {
  RenderSettings settings;
  settings.rate = SampleRate{rate};
  settings.channels = channels;
  return settings;
}

}  // namespace

host::AudioFormat audio_format(const std::string& container, const std::string& samples) {
  const std::optional<host::AudioContainer> named_container = host::container_named(container);
  if (!named_container) {
    throw std::invalid_argument("format must be \"wav\" or \"flac\", got \"" + container + "\"");
  }
  const std::optional<SampleFormat> named_samples = host::sample_format_named(samples);
  if (!named_samples) {
    throw std::invalid_argument("sample_format must be \"s16\", \"s24\" or \"f32\", got \"" +
                                samples + "\"");
  }
  const host::AudioFormat format{*named_container, *named_samples};
  if (std::optional<std::string> refusal =
          host::audio_format_refusal(format, "format", "sample_format")) {
    throw std::invalid_argument(*refusal);
  }
  return format;
}

py::bytes wav_header_bytes(std::int64_t count, std::int32_t rate, const std::string& sample_format,
                           std::int32_t channels) {
  const host::AudioHeader header =
      host::audio_header(count, settings_of(rate, channels), audio_format("wav", sample_format));
  return {reinterpret_cast<const char*>(header.data()), header.size()};
}

py::bytes wav_file_bytes(const FloatArray& samples, std::int32_t rate,
                         const std::string& sample_format, std::int32_t channels) {
  const auto count = static_cast<std::size_t>(samples.size());
  const host::AudioFormat format = audio_format("wav", sample_format);
  // Throws std::length_error for more than the format holds, so the size
  // below, the header and the samples' bytes, is at most 2^32 - 1.
  const host::AudioHeader header = host::audio_header(static_cast<std::int64_t>(count) / channels,
                                                      settings_of(rate, channels), format);
  const std::uint64_t size =
      header.size() + host::audio_data_bytes(count, format.samples) +
      host::audio_pad_bytes(static_cast<std::int64_t>(count), format.samples);
  if (size > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) {
    throw std::bad_alloc();  // a 32-bit Python cannot hold it
  }
  PyObject* const bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
  if (bytes == nullptr) {
    throw py::error_already_set();
  }
  const py::bytes result = py::reinterpret_steal<py::bytes>(bytes);
  auto* const out = reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes));
  std::copy(header.begin(), header.end(), out);
  {
    // Nothing else sees the new bytes object yet, and `samples` holds the
    // array alive.
    const py::gil_scoped_release release;
    host::encode_audio(samples.data(), count, out + header.size(), format.samples);
  }
  if (host::audio_pad_bytes(static_cast<std::int64_t>(count), format.samples) != 0) {
    out[size - 1] = 0;  // the new object's bytes are not cleared
  }
  return result;
}

int write_wav_file(const std::string& path, const FloatArray& samples, std::int32_t rate,
                   const std::string& container, const std::string& sample_format,
                   std::int32_t channels) {
  // Before any file is touched.
  const host::AudioHeader header =
      host::audio_header(static_cast<std::int64_t>(samples.size()) / channels,
                         settings_of(rate, channels), audio_format(container, sample_format));
  // The program writes a SampleBuffer: the renderer's own when the array is
  // one, else a copy (`samples` holds the array alive meanwhile).
  const SampleBuffer* buffer = rendered_buffer(samples);
  std::optional<host::SystemFailure> failure;
  {
    const py::gil_scoped_release release;
    SampleBuffer copy;
    if (buffer == nullptr) {
      copy.assign(samples.data(), samples.data() + samples.size());
      buffer = &copy;
    }
    host::WorkerPool pool(2);  // one thread writes while the other encodes
    failure = host::write_wav(host::Destination{path, false}, header, *buffer, pool);
  }
  return failure ? failure->reason : 0;
}

namespace {

// Hands the blocks of `stream` to `sink` as they come, the host lock let
// go only while the sink writes.
void hand_on_blocks(OwnedStream& stream, const SampleSink& sink) {
  while (std::optional<SampleBuffer> block = stream.next()) {
    {
      const py::gil_scoped_release release;
      sink(block->data(), block->size());
    }
    // Where blocks come without a wait, next() has no turn to give.
    if (PyErr_CheckSignals() != 0) {
      stream.close();
      throw py::error_already_set();
    }
  }
  if (stream.taken() != stream.length()) {
    throw std::invalid_argument("write_wav: the stream was closed before its end");
  }
}

}  // namespace

int write_stream_file(const std::string& path, OwnedStream& stream, const std::string& container,
                      const std::string& sample_format) {
  if (stream.taken() != 0) {
    throw std::invalid_argument("write_wav needs a stream from its start: " +
                                std::to_string(stream.taken()) + " samples already taken");
  }
  const host::AudioHeader header =
      host::audio_header(stream.length(), settings_of(stream.rate(), stream.channels()),
                         audio_format(container, sample_format));
  std::optional<host::SystemFailure> failure;
  std::unique_ptr<host::OpenOutput> output;
  {
    const py::gil_scoped_release release;
    output = host::OpenOutput::open(host::Destination{path, false}, host::SyncMode::each_file(),
                                    nullptr, failure);
  }
  int reason = output ? 0 : failure->reason;
  if (output) {
    // Until it is finished, the output's temporary file is removed when
    // it goes, whatever stops the writing. The blocks come once: the
    // output is never started again. The flush at the end, like the
    // writes, goes without the host lock.
    host::WrittenAudio written;
    {
      const py::gil_scoped_release release;
      written =
          host::write_render(*output, header, false,
                             [&](const SampleSink& sink, const std::function<void()>& /*restart*/) {
                               const py::gil_scoped_acquire hold;
                               hand_on_blocks(stream, sink);
                             });
    }
    reason = written.failure ? written.failure->reason : 0;
  }
  if (reason != 0) {
    stream.close();
  }
  return reason;
}

}  // namespace melody::python
