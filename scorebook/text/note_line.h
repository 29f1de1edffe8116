// Reading one line of a music file: comment cut, blank test, fields, checks.
#ifndef SCOREBOOK_NOTE_LINE_H
#define SCOREBOOK_NOTE_LINE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "melody.h"

namespace melody::detail {

// Where the comment of `line` starts, or npos. A '#' directly after the
// first non-white-space character (itself not '#') is a sharp sign, so
// "C# 4 1" keeps its note word; the first '#' after that starts the comment.
std::size_t comment_start(std::string_view line);

// Empty or only space, tab, carriage return and line feed. Vertical tab and
// form feed make a line a note line.
bool is_blank(std::string_view cut_line);

enum class LineStatus {
  blank,
  note,
  bad_fields,
  height_out_of_range,
  duration_not_positive,
  unknown_note,
};

struct NoteLine {
  LineStatus status = LineStatus::blank;
  std::string_view cut_line;  // the line without its comment
  std::string_view word;
  std::int32_t height = 0;
  std::int32_t duration = 0;
  Note note = Note::C;
  // What follows the three fields, without the white space around it;
  // the line means the same without it ("C 4 2.5" is "C 4 2").
  std::string_view ignored;
};

// Cuts, tests and reads one line; the checks run in the order fields,
// height, duration, note name, and the first that fails sets the status.
// The views point into `line`.
NoteLine read_note_line(std::string_view line);

// The message of a line that read_note_line refused: "Line N: " and the
// reason its status gives.
std::string note_line_message(std::int64_t line_number, const NoteLine& line);

// `head`, then `text` in double quotes, then `tail`, built in one string
// of its final size: `text` may be a line of any length.
std::string quoting_message(std::string_view head, std::string_view text, std::string_view tail);

}  // namespace melody::detail

#endif  // SCOREBOOK_NOTE_LINE_H
