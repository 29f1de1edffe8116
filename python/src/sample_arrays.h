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
// `values`, which the array owns from then on through its base, a capsule
// named `capsule_name` that holds the vector.
template <typename T>
pybind11::array owning_array(std::vector<T>&& values, const pybind11::dtype& type,
                             const char* capsule_name) {
  auto owned = std::make_unique<std::vector<T>>(std::move(values));
  const auto size = static_cast<pybind11::ssize_t>(owned->size());
  T* const data = owned->data();
  PyObject* const capsule = PyCapsule_New(owned.get(), capsule_name, [](PyObject* self) {
    delete static_cast<std::vector<T>*>(PyCapsule_GetPointer(self, PyCapsule_GetName(self)));
  });
  if (capsule == nullptr) {
    throw pybind11::error_already_set();
  }
  owned.release();  // the capsule deletes it now
  const auto owner = pybind11::reinterpret_steal<pybind11::capsule>(capsule);
  return pybind11::array(type, {size}, {static_cast<pybind11::ssize_t>(sizeof(T))}, data, owner);
}

// The samples as a float32 array that owns them.
pybind11::array samples_array(SampleBuffer&& samples);

// The renderer's buffer that `samples` is the whole of, when it is an
// array that samples_array made; else null.
const SampleBuffer* rendered_buffer(const pybind11::array& samples);

}  // namespace melody::python

#endif  // MELODY_PYTHON_SAMPLE_ARRAYS_H
