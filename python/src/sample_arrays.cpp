/*
 * Hands sample vectors to numpy and later recognises the arrays made that way. The capsule that
 * owning_array puts under an array has a name, which tells the type of vector inside, and a
 * context, which holds the rate. carried_rate and rendered_buffer match the name first, then
 * compare address and size with the vector, so that part of a buffer does not pass for the whole.
 */
#include "sample_arrays.h"

#include <cstddef>
#include <cstring>  // std::strcmp

namespace melody::python {

namespace py = pybind11;

namespace {

constexpr char samples_capsule[] = "melody.SampleBuffer";

}  // namespace

py::array samples_array(SampleBuffer&& samples, SampleRate rate, std::int32_t channels) {
  return owning_array(std::move(samples), py::dtype::of<float>(), samples_capsule, rate,
                      channels == 2 ? 2 : 1);
}

namespace {

// Whether `array` is the whole vector that the capsule `base` holds, not a
// view that numpy made over the same capsule.
template <typename T>
bool whole_vector(const py::array& array, PyObject* base) {
  // The cast checks nothing: T must be the element type that the capsule's name stands for.
  const auto* values =
      static_cast<const std::vector<T>*>(PyCapsule_GetPointer(base, PyCapsule_GetName(base)));
  return (array.flags() & py::array::c_style) != 0 && values->data() == array.data() &&
         values->size() * sizeof(T) == static_cast<std::size_t>(array.nbytes());
}

}  // namespace

std::int32_t carried_rate(const py::array& array) {
  const py::object base = array.base();
  if (base.ptr() == nullptr || !PyCapsule_CheckExact(base.ptr())) {
    return 0;
  }
  const char* const name = PyCapsule_GetName(base.ptr());
  const bool whole =
      name != nullptr &&
      ((std::strcmp(name, samples_capsule) == 0 && whole_vector<float>(array, base.ptr())) ||
       (std::strcmp(name, placed_notes_capsule) == 0 &&
        whole_vector<PlacedNote>(array, base.ptr())));
  if (!whole) {
    return 0;
  }
  return static_cast<std::int32_t>(
      reinterpret_cast<std::uintptr_t>(PyCapsule_GetContext(base.ptr())));
}

const SampleBuffer* rendered_buffer(const py::array& samples) {
  const py::object base = samples.base();
  // Also false, without raising, for a null base or one that is not a capsule.
  if (!PyCapsule_IsValid(base.ptr(), samples_capsule)) {
    return nullptr;
  }
  // The vector stays the capsule's: the pointer returned is good only while the capsule lives.
  const auto* buffer =
      static_cast<const SampleBuffer*>(PyCapsule_GetPointer(base.ptr(), samples_capsule));
  const bool whole = buffer->data() == samples.data() &&
                     buffer->size() == static_cast<std::size_t>(samples.size());
  return whole ? buffer : nullptr;
}

}  // namespace melody::python
