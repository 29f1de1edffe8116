// Reading one line of a score: the lines of a music file, plus rests
// ("R 2") and chords ("C+E+G 4 2", "G3+C+E 4 2").
#ifndef SCOREBOOK_SCORE_LINE_H
#define SCOREBOOK_SCORE_LINE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "melody.h"
#include "text/note_line.h"

namespace melody::detail {

// Where the comment of a rest or chord line starts, or npos: the first '#'
// at the start of the line or right after white space. Any other '#' is
// part of a word, so "F+C# 4 1" keeps its sharp.
std::size_t score_comment_start(std::string_view line);

// A line uses a new form when read_note_line refuses it and the first word
// of the line, cut with score_comment_start, is "R" or holds a '+'. Such a
// line is read as a rest or a chord; every other line means what
// read_note_line makes of it.
enum class ScoreLineStatus {
  blank,
  event,
  note_line_error,  // refused by read_note_line and no new form: its message
  empty_member,
  unknown_member,
  member_height_out_of_range,
  missing_height,
  bad_height,
  height_out_of_range,
  missing_duration,
  bad_duration,
  duration_not_positive,
  rest_with_height,
  text_after_duration,
};

struct ScoreLine {
  ScoreLineStatus status = ScoreLineStatus::blank;
  ScoreEvent event;        // for status event
  NoteLine note_line;      // what read_note_line made of the line
  std::string_view text;   // the word, member or text an error quotes
  std::int32_t value = 0;  // the height or duration an error gives
};

// Cuts, tests and reads one line. The new forms are checked from left to
// right: members, height, duration, then the rest of the line; the first
// fault sets the status. The views point into `line`.
ScoreLine read_score_line(std::string_view line);

// The message of a refused line: "Line N: " and the reason.
std::string score_line_message(std::int64_t line_number, const ScoreLine& line);

}  // namespace melody::detail

#endif  // SCOREBOOK_SCORE_LINE_H
