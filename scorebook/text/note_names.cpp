#include "text/note_names.h"

namespace melody::detail {

// Every natural has its letter; each black key has a sharp name (white key
// below plus '#') and a flat name (white key above plus 'b'). E# and B#
// have no entry.
const NoteNameTable note_names = {
    {"C", Note::C},        {"C#", Note::C_sharp}, {"Db", Note::C_sharp}, {"D", Note::D},
    {"D#", Note::D_sharp}, {"Eb", Note::D_sharp}, {"E", Note::E},        {"Fb", Note::E},
    {"F", Note::F},        {"F#", Note::F_sharp}, {"Gb", Note::F_sharp}, {"G", Note::G},
    {"G#", Note::G_sharp}, {"Ab", Note::G_sharp}, {"A", Note::A},        {"A#", Note::A_sharp},
    {"Bb", Note::A_sharp}, {"B", Note::B},        {"Cb", Note::B},
};

std::optional<Note> find_note(std::string_view word) {
  const auto entry = note_names.find(word);
  if (entry == note_names.end()) {
    return std::nullopt;
  }
  return entry->second;
}

}  // namespace melody::detail
