// The table from note names in music files to notes.
#ifndef SCOREBOOK_NOTE_NAMES_H
#define SCOREBOOK_NOTE_NAMES_H

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "melody.h"

namespace melody::detail {

// Byte-wise ordered; std::less<> lets a lookup take a string_view.
using NoteNameTable = std::map<std::string, Note, std::less<>>;

// Built while the library loads and released when it unloads; read-only in
// between, so lookups from any number of threads need no lock.
extern const NoteNameTable note_names;

// The note whose name is exactly `word` (same bytes, same case), if any.
std::optional<Note> find_note(std::string_view word);

}  // namespace melody::detail

#endif  // SCOREBOOK_NOTE_NAMES_H
