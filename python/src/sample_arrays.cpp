/*
 * Hands rendered samples to numpy without a copy, and recognises such an array later by the name
 * of the capsule that is its base.
 */
#include "sample_arrays.h"

namespace melody::python {

namespace py = pybind11;

namespace {

constexpr char samples_capsule[] = "melody.SampleBuffer";

}  // namespace

py::array samples_array(SampleBuffer&& samples) {
  return owning_array(std::move(samples), py::dtype::of<float>(), samples_capsule);
}

const SampleBuffer* rendered_buffer(const py::array& samples) {
  const py::object base = samples.base();
  if (!PyCapsule_IsValid(base.ptr(), samples_capsule)) {
    return nullptr;
  }
  const auto* buffer =
      static_cast<const SampleBuffer*>(PyCapsule_GetPointer(base.ptr(), samples_capsule));
  // Both the start and the size must match: an array one sample short at either end gives null.
  const bool whole = buffer->data() == samples.data() &&
                     buffer->size() == static_cast<std::size_t>(samples.size());
  return whole ? buffer : nullptr;
}

}  // namespace melody::python
