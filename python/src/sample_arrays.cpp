#include "sample_arrays.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

namespace melody::python {

namespace py = pybind11;

py::array samples_array(SampleBuffer&& samples) {
  return owning_array(std::move(samples), py::dtype::of<float>());
}

py::bytes wav_file_bytes(const py::array_t<float, py::array::c_style>& samples) {
  const auto count = static_cast<std::size_t>(samples.size());
  // Throws std::length_error for more than max_wav_samples, so the size
  // below, 44 header bytes and 2 a sample, is at most 2^32 - 2.
  const std::array<std::uint8_t, 44> header = wav_header(static_cast<std::int64_t>(count));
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

}  // namespace melody::python
