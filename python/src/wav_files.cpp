#include "wav_files.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>

#include "output/destination.h"  // the host core's atomic output
#include "runtime/worker_threads.h"
#include "sample_arrays.h"

namespace melody::python {

namespace py = pybind11;

py::bytes wav_header_bytes(std::int64_t count, std::int32_t rate) {
  const std::array<std::uint8_t, 44> header = wav_header(count, SampleRate{rate});
  return {reinterpret_cast<const char*>(header.data()), header.size()};
}

py::bytes wav_file_bytes(const FloatArray& samples, std::int32_t rate) {
  const auto count = static_cast<std::size_t>(samples.size());
  // Throws std::length_error for more than max_wav_samples, so the size
  // below, 44 header bytes and 2 a sample, is at most 2^32 - 2.
  const std::array<std::uint8_t, 44> header =
      wav_header(static_cast<std::int64_t>(count), SampleRate{rate});
  const std::uint64_t size = header.size() + std::uint64_t{2} * count;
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
    encode_pcm16(samples.data(), count, out + header.size());
  }
  return result;
}

int write_wav_file(const std::string& path, const FloatArray& samples, std::int32_t rate) {
  // Before any file is touched.
  const std::array<std::uint8_t, 44> header =
      wav_header(static_cast<std::int64_t>(samples.size()), SampleRate{rate});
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

}  // namespace melody::python
