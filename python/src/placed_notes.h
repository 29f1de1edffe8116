// Placed notes as numpy structured arrays, laid out as PlacedNote itself.
#ifndef MELODY_PYTHON_PLACED_NOTES_H
#define MELODY_PYTHON_PLACED_NOTES_H

#include <pybind11/numpy.h>

#include <vector>

#include "melody.h"

namespace melody::python {

// Fields start (int64), length (int64), note (int32), height (uint8), gain
// (float32), bend (int32) and pan (int8) at PlacedNote's own offsets and
// size.
pybind11::dtype placed_note_dtype();

// The notes, placed at `rate`, as an array of placed_note_dtype() that
// owns them.
pybind11::array placed_notes_array(std::vector<PlacedNote>&& notes, SampleRate rate);

// Fields track (uint32), channel, program, key and velocity (uint8) and
// release (int64) at NoteOrigin's own offsets and size.
pybind11::dtype note_origin_dtype();

// The origins of a MIDI file's notes, read at `rate`, as an array of
// note_origin_dtype() that owns them.
pybind11::array note_origins_array(std::vector<NoteOrigin>&& origins, SampleRate rate);

// A copy of a C-contiguous 1-D array of placed_note_dtype(); TypeError for
// any other array.
std::vector<PlacedNote> placed_notes_from(const pybind11::array& notes);

}  // namespace melody::python

#endif  // MELODY_PYTHON_PLACED_NOTES_H
