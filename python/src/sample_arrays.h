// numpy arrays over the libraries' own vectors, so that results reach
// Python without a copy.
#ifndef MELODY_PYTHON_SAMPLE_ARRAYS_H
#define MELODY_PYTHON_SAMPLE_ARRAYS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "melody.h"

namespace melody::python {

// A 1-D array of `type` (whose item size is sizeof(T)) over the buffer of
// `values` (with `columns` 2, an array of rows of two, the buffer's
// values in pairs), which the array owns from then on through its base, a capsule
// named `capsule_name` that holds the vector and, as its context, the
// sample rate the values were made at.
template <typename T>
pybind11::array owning_array(std::vector<T>&& values, const pybind11::dtype& type,
                             const char* capsule_name, SampleRate rate,
                             pybind11::ssize_t columns = 1) {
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
  // A rate is far below any pointer's range: it rides in the context
  // itself, with nothing to free.
  if (PyCapsule_SetContext(capsule,
                           reinterpret_cast<void*>(static_cast<std::uintptr_t>(rate.hz))) != 0) {
    Py_DECREF(capsule);
    throw pybind11::error_already_set();
  }
  const auto owner = pybind11::reinterpret_steal<pybind11::capsule>(capsule);
  const auto item = static_cast<pybind11::ssize_t>(sizeof(T));
  if (columns != 1) {
    return pybind11::array(type, {size / columns, columns}, {item * columns, item}, data, owner);
  }
  return pybind11::array(type, {size}, {item}, data, owner);
}

// The name of the capsules under placed_notes_array's arrays.
inline constexpr char placed_notes_capsule[] = "melody.PlacedNotes";

// The samples, made at `rate`, as a float32 array that owns them: of
// shape (n,) for one channel, (n, 2) for two, interleaved.
pybind11::array samples_array(SampleBuffer&& samples, SampleRate rate, std::int32_t channels = 1);

// The rate that an array samples_array or placed_notes_array made was made
// at, when `array` is the whole of one; else 0 (a view, a copy, an array
// made elsewhere).
std::int32_t carried_rate(const pybind11::array& array);

// The renderer's buffer that `samples` is the whole of, when it is an
// array that samples_array made; else null.
const SampleBuffer* rendered_buffer(const pybind11::array& samples);

}  // namespace melody::python

#endif  // MELODY_PYTHON_SAMPLE_ARRAYS_H
