/*
 * Moves placed notes and note origins between C++ vectors and numpy structured arrays. Each dtype
 * is built from its struct's own offsets and size, so the struct's bytes serve as array items
 * unconverted. Going out, owning_array takes the vector over; coming in, placed_notes_from checks
 * type and shape, then copies the bytes into a new vector.
 */
#include "placed_notes.h"

#include <cstddef>  // offsetof
#include <cstring>  // std::memcpy
#include <type_traits>

#include "sample_arrays.h"

namespace melody::python {

namespace py = pybind11;

static_assert(std::is_trivially_copyable_v<PlacedNote> && std::is_standard_layout_v<PlacedNote>,
              "placed notes are copied as bytes to and from numpy");
static_assert(sizeof(Note) == 4, "the note field is int32");
static_assert(std::is_trivially_copyable_v<NoteOrigin> && std::is_standard_layout_v<NoteOrigin>,
              "note origins reach numpy as bytes");

py::dtype placed_note_dtype() {
  // The three tuples run in parallel: a field added to PlacedNote needs an entry at the same
  // position in each.
  py::dict fields;
  fields["names"] =
      py::make_tuple("start", "length", "note", "height", "gain", "bend", "pan", "timbre");
  fields["formats"] = py::make_tuple("i8", "i8", "i4", "u1", "f4", "i4", "i1", "u1");
  fields["offsets"] = py::make_tuple(offsetof(PlacedNote, start), offsetof(PlacedNote, length),
                                     offsetof(PlacedNote, note), offsetof(PlacedNote, height),
                                     offsetof(PlacedNote, gain), offsetof(PlacedNote, bend),
                                     offsetof(PlacedNote, pan), offsetof(PlacedNote, timbre));
  // sizeof counts any tail padding, so numpy steps from item to item as the vector does.
  fields["itemsize"] = sizeof(PlacedNote);
  return py::dtype::from_args(fields);
}

py::array placed_notes_array(std::vector<PlacedNote>&& notes, SampleRate rate) {
  return owning_array(std::move(notes), placed_note_dtype(), placed_notes_capsule, rate);
}

py::dtype note_origin_dtype() {
  py::dict fields;
  fields["names"] = py::make_tuple("track", "channel", "program", "key", "velocity", "release");
  fields["formats"] = py::make_tuple("u4", "u1", "u1", "u1", "u1", "i8");
  fields["offsets"] = py::make_tuple(offsetof(NoteOrigin, track), offsetof(NoteOrigin, channel),
                                     offsetof(NoteOrigin, program), offsetof(NoteOrigin, key),
                                     offsetof(NoteOrigin, velocity), offsetof(NoteOrigin, release));
  fields["itemsize"] = sizeof(NoteOrigin);
  return py::dtype::from_args(fields);
}

py::array note_origins_array(std::vector<NoteOrigin>&& origins, SampleRate rate) {
  // carried_rate does not look for this capsule name, so it gives 0 for these arrays.
  return owning_array(std::move(origins), note_origin_dtype(), "melody.NoteOrigins", rate);
}

std::vector<PlacedNote> placed_notes_from(const py::array& notes) {
  const bool same_type = notes.dtype().attr("__eq__")(placed_note_dtype()).cast<bool>();
  // A stepped slice such as notes[::2] of four notes is refused, since the single memcpy below
  // needs the items side by side.
  if (!same_type || notes.ndim() != 1 || (notes.flags() & py::array::c_style) == 0) {
    throw py::type_error("notes must be a contiguous 1-D array of melody.NOTE_DTYPE");
  }
  // Any int32 is a valid value of Note's type; render_score refuses those
  // outside C..B.
  std::vector<PlacedNote> copy(static_cast<std::size_t>(notes.shape(0)));
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (!copy.empty()) {
    std::memcpy(static_cast<void*>(copy.data()), notes.data(), copy.size() * sizeof(PlacedNote));
  }
  return copy;
}

}  // namespace melody::python
