// PlacedNote compared field by field and printed in full, for tests that
// expect lists of placed notes.
#ifndef MELODY_TESTS_PLACED_NOTE_PRINTING_H
#define MELODY_TESTS_PLACED_NOTE_PRINTING_H

#include <ostream>

#include "melody.h"

namespace melody {

inline bool operator==(const PlacedNote& a, const PlacedNote& b) {
  return a.start == b.start && a.length == b.length && a.note == b.note && a.height == b.height &&
         a.gain == b.gain && a.bend == b.bend && a.pan == b.pan && a.timbre == b.timbre;
}

inline void PrintTo(const PlacedNote& note, std::ostream* os) {
  *os << "{start " << note.start << ", length " << note.length << ", note "
      << static_cast<int>(note.note) << ", height " << int{note.height} << ", gain " << note.gain
      << ", bend " << note.bend << ", pan " << int{note.pan} << ", timbre " << int{note.timbre}
      << "}";
}

}  // namespace melody

#endif  // MELODY_TESTS_PLACED_NOTE_PRINTING_H
