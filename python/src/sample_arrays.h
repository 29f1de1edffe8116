// numpy arrays over the libraries' own vectors, so that results reach
// Python without a copy.
#ifndef MELODY_PYTHON_SAMPLE_ARRAYS_H
#define MELODY_PYTHON_SAMPLE_ARRAYS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <utility>
#include <vector>

#include "melody.h"

namespace melody::python {

// A 1-D array of `type` (whose item size is sizeof(T)) over the buffer of
// `values`, which the array owns from then on through a capsule as its base.
template <typename T>
pybind11::array owning_array(std::vector<T>&& values, const pybind11::dtype& type) {
  auto owned = std::make_unique<std::vector<T>>(std::move(values));
  const auto size = static_cast<pybind11::ssize_t>(owned->size());
  T* const data = owned->data();
  const pybind11::capsule owner(owned.get(),
                                [](void* vector) { delete static_cast<std::vector<T>*>(vector); });
  owned.release();  // the capsule deletes it now
  return pybind11::array(type, {size}, {static_cast<pybind11::ssize_t>(sizeof(T))}, data, owner);
}

// The samples as a float32 array that owns them.
pybind11::array samples_array(SampleBuffer&& samples);

// encode_wav_file(samples) as a bytes object, encoded straight into it.
pybind11::bytes wav_file_bytes(const pybind11::array_t<float, pybind11::array::c_style>& samples);

}  // namespace melody::python

#endif  // MELODY_PYTHON_SAMPLE_ARRAYS_H
