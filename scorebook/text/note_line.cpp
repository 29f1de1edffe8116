/*
 * Turns one line of a score into a NoteLine, and a refused one into its error message. The comment
 * is cut off first, then a word and two integers are read from the rest, and the first check to
 * fail decides the status that picks the message. The word is a view, so the text it was read from
 * must still exist when the message is made.
 */
#include "text/note_line.h"

#include <algorithm>
#include <optional>

#include "text/field_reader.h"
#include "text/note_names.h"

namespace melody::detail {

// A '#' right after the first visible character belongs to the note's name, so the search starts
// past it: "C# 4 1 # x" is cut at index 7, "#C" at 0. Without a comment npos comes back, and
// substr then keeps the whole line.
std::size_t comment_start(std::string_view line) {
  const auto first = std::find_if_not(line.begin(), line.end(), is_field_space);
  std::size_t search_from = 0;
  if (first != line.end() && *first != '#' && first + 1 != line.end() && first[1] == '#') {
    search_from = static_cast<std::size_t>(first - line.begin()) + 2;
  }
  return line.find('#', search_from);
}

bool is_blank(std::string_view cut_line) {
  return cut_line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_field_space(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_field_space(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

NoteLine read_note_line(std::string_view line) {
  NoteLine result;
  result.cut_line = line.substr(0, comment_start(line));
  if (is_blank(result.cut_line)) {
    return result;
  }
  std::size_t pos = 0;
  const bool fields_read = read_word(result.cut_line, pos, result.word) &&
                           read_integer(result.cut_line, pos, result.height) &&
                           read_integer(result.cut_line, pos, result.duration);
  if (fields_read) {
    // Leftover text does not refuse the line: "C 4 12abc" reads duration 12 and keeps "abc" here.
    result.ignored = trimmed(result.cut_line.substr(pos));
  }
  if (!fields_read) {
    // The order settles which fault is told: height -1 with duration 0 reports the height.
    result.status = LineStatus::bad_fields;
  } else if (result.height < 0 || result.height > max_note_height) {
    result.status = LineStatus::height_out_of_range;
  } else if (result.duration < 1) {
    result.status = LineStatus::duration_not_positive;
  } else if (const std::optional<Note> note = find_note(result.word)) {
    result.status = LineStatus::note;
    result.note = *note;
  } else {
    result.status = LineStatus::unknown_note;
  }
  return result;
}

std::string quoting_message(std::string_view head, std::string_view text, std::string_view tail) {
  std::string message;
  // The 2 is for the quotes; reserving the full size avoids regrowing while a very long line is
  // copied.
  message.reserve(head.size() + text.size() + tail.size() + 2);
  message.append(head).append(1, '"').append(text).append(1, '"').append(tail);
  return message;
}

std::string note_line_message(std::int64_t line_number, const NoteLine& line) {
  const std::string prefix = "Line " + std::to_string(line_number);
  switch (line.status) {
    case LineStatus::bad_fields:
      return quoting_message(
          prefix + ": expected \"<note> <height> <duration>\", got: ", line.cut_line, "");
    case LineStatus::height_out_of_range:
      return prefix + ": height " + std::to_string(line.height) + " out of range [0, " +
             std::to_string(max_note_height) + "]";
    case LineStatus::duration_not_positive:
      return prefix + ": duration must be positive, got " + std::to_string(line.duration);
    // parse_music_file passes on neither blank lines nor good notes, which leaves unknown_note for
    // this case.
    default:
      return quoting_message(prefix + ": unknown note ", line.word, "");
  }
}

}  // namespace melody::detail
