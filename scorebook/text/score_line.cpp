/*
 * Turns one line of a score into a status plus the event, velocity or timbre it carries, and words
 * the message when the line is refused. The plain note reader goes first, so a line it accepts or
 * finds blank keeps that meaning; other lines are cut again under a second comment rule and
 * dispatched on their first word. The readers share one result: its status is set to success
 * before they run, and the first fault overwrites it along with the text or number the message
 * needs. Values left from a failed read are cleared before the result is returned.
 */
#include "text/score_line.h"

#include <optional>
#include <vector>

#include "text/field_reader.h"
#include "text/note_names.h"

namespace melody::detail {

namespace {

// First words are compared byte for byte, so "r" or "Velocity" selects none of these forms.
constexpr std::string_view rest_word = "R";
constexpr std::string_view velocity_word = "velocity";
constexpr std::string_view instrument_word = "instrument";
constexpr std::string_view program_word = "program";
constexpr std::int32_t programs_a_family = 8;
constexpr char member_separator = '+';

// An optional sign and decimal digits, the whole word, in 32 bits.
bool read_whole_integer(std::string_view word, std::int32_t& value) {
  std::size_t pos = 0;
  // The position test refuses a word that goes on after its digits: "2.5" stops at the point and
  // is no whole integer.
  return read_integer(word, pos, value) && pos == word.size();
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && is_field_space(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// Reads one member of a chord word into `pitch`; `own_height` says whether
// the member names its height, or takes the line's.
ScoreLineStatus read_member(std::string_view member, Pitch& pitch, bool& own_height) {
  own_height = false;
  // The whole member is tried as a note name first. The height 0 stored here is a placeholder that
  // read_chord replaces, because own_height stays false.
  if (const std::optional<Note> note = find_note(member)) {
    pitch = {*note, 0};
    return ScoreLineStatus::event;
  }
  // The size test refuses a lone digit such as "4", which would leave no name once its height is
  // taken off.
  if (member.size() < 2 || !is_digit(member.back())) {
    return ScoreLineStatus::unknown_member;
  }
  // Exactly one digit comes off the end: "C#4" gives "C#" and 4, while "C10" leaves "C1", which is
  // no note name, so the member is unknown.
  const std::optional<Note> note = find_note(member.substr(0, member.size() - 1));
  if (!note) {
    return ScoreLineStatus::unknown_member;
  }
  pitch = {*note, member.back() - '0'};
  own_height = true;
  // The pitch keeps a height that is too large, since read_members copies it into the message's
  // value: "C9" is reported with 9.
  return pitch.height > max_note_height ? ScoreLineStatus::member_height_out_of_range
                                        : ScoreLineStatus::event;
}

// Splits a word holding '+' into its members: every part between the
// separators must be a member. `own_heights` gets one entry a member.
void read_members(std::string_view word, ScoreLine& result, std::vector<bool>& own_heights) {
  std::size_t from = 0;
  while (true) {
    const std::size_t separator = word.find(member_separator, from);
    const std::size_t end = separator == std::string_view::npos ? word.size() : separator;
    const std::string_view member = word.substr(from, end - from);
    // Catches "+C", "C++E" and "C+" alike. After a trailing separator `from` equals the word's
    // size, so the search finds nothing and the last part is empty. The whole word is quoted
    // because the member itself has no text to show.
    if (member.empty()) {
      result.status = ScoreLineStatus::empty_member;
      result.text = word;
      return;
    }
    Pitch pitch;
    bool own_height = false;
    const ScoreLineStatus status = read_member(member, pitch, own_height);
    if (status != ScoreLineStatus::event) {
      result.status = status;
      result.text = member;
      result.value = pitch.height;
      return;
    }
    // Both lists grow together, so entry i of own_heights always describes pitch i; read_chord
    // relies on that. Members keep the order they are written in, and repeated ones are not
    // merged.
    result.event.pitches.push_back(pitch);
    own_heights.push_back(own_height);
    if (separator == std::string_view::npos) {
      return;
    }
    from = separator + 1;
  }
}

// Reads the next word of `cut` as a whole integer into `value`: `missing`
// when no word is left, `bad` (quoting the word) when it is not one.
bool read_number(std::string_view cut, std::size_t& pos, std::int32_t& value,
                 ScoreLineStatus missing, ScoreLineStatus bad, ScoreLine& result) {
  // On success `pos` has moved past the word, so consecutive calls read consecutive fields. Range
  // checks are left to the callers, which know the limits.
  std::string_view word;
  if (!read_word(cut, pos, word)) {
    result.status = missing;
    return false;
  }
  if (!read_whole_integer(word, value)) {
    result.status = bad;
    result.text = word;
    return false;
  }
  return true;
}

bool read_height(std::string_view cut, std::size_t& pos, std::int32_t& height, ScoreLine& result) {
  if (!read_number(cut, pos, height, ScoreLineStatus::missing_height, ScoreLineStatus::bad_height,
                   result)) {
    return false;
  }
  if (height < 0 || height > max_note_height) {
    result.status = ScoreLineStatus::height_out_of_range;
    result.value = height;
    return false;
  }
  return true;
}

bool read_duration(std::string_view cut, std::size_t& pos, ScoreLine& result) {
  // The number goes straight into the event, even one the check below refuses; read_score_line
  // empties the event when the status ends as a fault.
  std::int32_t& duration = result.event.duration;
  if (!read_number(cut, pos, duration, ScoreLineStatus::missing_duration,
                   ScoreLineStatus::bad_duration, result)) {
    return false;
  }
  if (duration < 1) {
    result.status = ScoreLineStatus::duration_not_positive;
    result.value = duration;
    return false;
  }
  return true;
}

// After the duration only white space may follow (the comment is cut).
// A rest followed by another number was written with a height.
void check_line_end(std::string_view cut, std::size_t pos, bool rest, ScoreLine& result) {
  std::string_view word;
  if (!read_word(cut, pos, word)) {
    return;
  }
  std::int32_t ignored = 0;
  // "R 4 2" has read 4 as its duration and finds 2 here, so it gets the message about heights; "R
  // 2 x" gets the one about unexpected text.
  if (rest && read_whole_integer(word, ignored)) {
    result.status = ScoreLineStatus::rest_with_height;
    return;
  }
  result.status = ScoreLineStatus::text_after_duration;
  // `pos` stands just after the word, so stepping back by its size quotes from where the word
  // starts to the end of the cut line: "R 2 x y" quotes "x y".
  result.text = trim_end(cut.substr(pos - word.size()));
}

// A rest is an event with a duration and no pitches; nothing here adds to the empty list.
void read_rest(std::string_view cut, std::size_t pos, ScoreLine& result) {
  if (read_duration(cut, pos, result)) {
    check_line_end(cut, pos, true, result);
  }
}

// The velocity of a dynamic mark, or 0 for a word that is none.
std::int32_t mark_velocity(std::string_view word) {
  // Every velocity in the table is above 0, so 0 can safely mean that no mark matched.
  for (const DynamicMark& mark : dynamic_marks) {
    if (word == mark.mark) {
      return mark.velocity;
    }
  }
  return 0;
}

// A dynamic mark with nothing after it. A mark with more after it ("p 4
// 1") may be a mistyped note line, and keeps the note line's message.
bool is_lone_mark(std::string_view cut, std::size_t pos, std::string_view word) {
  std::string_view next;
  // `pos` is this function's own copy, so looking ahead for another word does not move the
  // caller's position.
  return mark_velocity(word) != 0 && !read_word(cut, pos, next);
}

// Nothing but white space may follow a loudness or a timbre (the comment
// is cut); `status` says which it followed.
void check_setting_end(std::string_view cut, std::size_t pos, ScoreLineStatus status,
                       ScoreLine& result) {
  std::string_view word;
  if (read_word(cut, pos, word)) {
    result.status = status;
    result.text = trim_end(cut.substr(pos - word.size()));
  }
}

void read_velocity(std::string_view cut, std::size_t pos, ScoreLine& result) {
  std::int32_t velocity = 0;
  if (!read_number(cut, pos, velocity, ScoreLineStatus::missing_velocity,
                   ScoreLineStatus::bad_velocity, result)) {
    return;
  }
  if (velocity < 1 || velocity > max_velocity) {
    result.status = ScoreLineStatus::velocity_out_of_range;
    result.value = velocity;
    return;
  }
  // Stored before the end of the line is checked: "velocity 96 x" sets 96 and then fails, and
  // read_score_line puts the velocity back to 0.
  result.velocity = velocity;
  check_setting_end(cut, pos, ScoreLineStatus::text_after_loudness, result);
}

void read_instrument(std::string_view cut, std::size_t pos, ScoreLine& result) {
  std::string_view name;
  if (!read_word(cut, pos, name)) {
    result.status = ScoreLineStatus::missing_instrument;
    return;
  }
  for (const TimbreName& known : timbre_names) {
    if (name == known.name) {
      result.timbre = known.timbre;
      check_setting_end(cut, pos, ScoreLineStatus::text_after_timbre, result);
      return;
    }
  }
  result.status = ScoreLineStatus::unknown_instrument;
  result.text = name;
}

void read_program(std::string_view cut, std::size_t pos, ScoreLine& result) {
  std::int32_t program = 0;
  if (!read_number(cut, pos, program, ScoreLineStatus::missing_program,
                   ScoreLineStatus::bad_program, result)) {
    return;
  }
  if (program < 1 || program > max_program) {
    result.status = ScoreLineStatus::program_out_of_range;
    result.value = program;
    return;
  }
  // Counting from 1 is undone before the division and timbre 0 is left for "plain": program 8
  // gives 1 + 7 / 8 = 1, program 9 gives 2, program 41 gives 1 + 40 / 8 = 6 (strings) and program
  // 128 gives 16. The range check above keeps the result within 1 to 16, so the cast loses
  // nothing.
  result.timbre = static_cast<std::uint8_t>(1 + (program - 1) / programs_a_family);
  check_setting_end(cut, pos, ScoreLineStatus::text_after_timbre, result);
}

void read_chord(std::string_view cut, std::string_view word, std::size_t pos, ScoreLine& result) {
  std::vector<bool> own_heights;
  read_members(word, result, own_heights);
  std::int32_t height = 0;
  // The status test stops a chord with a faulty member before later fields can replace its fault.
  // The line's height is required even if every member names its own: "G3+C4 2" reads 2 as the
  // height and then lacks a duration.
  if (result.status != ScoreLineStatus::event || !read_height(cut, pos, height, result) ||
      !read_duration(cut, pos, result)) {
    return;
  }
  // Fills in the members without a height: "G3+C+E 4 2" keeps G at 3 and gives C and E height 4.
  for (std::size_t i = 0; i < own_heights.size(); ++i) {
    if (!own_heights[i]) {
      result.event.pitches[i].height = height;
    }
  }
  check_line_end(cut, pos, false, result);
}

}  // namespace

bool is_chord_member(std::string_view member) {
  Pitch pitch;
  bool own_height = false;
  // Using read_member itself keeps this answer in step with what a chord line accepts; the pitch
  // it reads is dropped.
  return read_member(member, pitch, own_height) == ScoreLineStatus::event;
}

std::size_t score_comment_start(std::string_view line) {
  for (std::size_t at = 0; at < line.size(); ++at) {
    // In "F+C# 4 1 # end" the first '#' follows a 'C' and is passed over; the second follows a
    // space and starts the comment.
    if (line[at] == '#' && (at == 0 || is_field_space(line[at - 1]))) {
      return at;
    }
  }
  return std::string_view::npos;
}

ScoreLine read_score_line(std::string_view line) {
  ScoreLine result;
  result.note_line = read_note_line(line);
  switch (result.note_line.status) {
    case LineStatus::blank:
      return result;
    case LineStatus::note:
      result.status = ScoreLineStatus::event;
      // A note line becomes an event with a single pitch, so callers handle notes and chords the
      // same way.
      result.event.pitches = {{result.note_line.note, result.note_line.height}};
      result.event.duration = result.note_line.duration;
      return result;
    default:
      break;
  }
  // Cuts the original line, not note_line.cut_line: the note rule would end "F+C# 4 1" at its '#'.
  // With no comment the start is npos, and substr then takes the whole line.
  const std::string_view cut = line.substr(0, score_comment_start(line));
  std::size_t pos = 0;
  std::string_view word;
  const bool has_word = read_word(cut, pos, word);
  if (has_word && word == rest_word) {
    result.status = ScoreLineStatus::event;
    read_rest(cut, pos, result);
  } else if (has_word && word.find(member_separator) != std::string_view::npos) {
    // Must be set before the call, since read_chord goes on to the height only while the status is
    // still event.
    result.status = ScoreLineStatus::event;
    read_chord(cut, word, pos, result);
  } else if (has_word && word == velocity_word) {
    result.status = ScoreLineStatus::loudness;
    read_velocity(cut, pos, result);
  } else if (has_word && is_lone_mark(cut, pos, word)) {
    result.status = ScoreLineStatus::loudness;
    result.velocity = mark_velocity(word);
  } else if (has_word && word == instrument_word) {
    result.status = ScoreLineStatus::timbre;
    read_instrument(cut, pos, result);
  } else if (has_word && word == program_word) {
    result.status = ScoreLineStatus::timbre;
    read_program(cut, pos, result);
  } else {
    // No new form fits, so score_line_message falls back on the refusal kept in note_line.
    result.status = ScoreLineStatus::note_line_error;
  }
  // From here on, a field holds a value only under the status it belongs to, so a refused line
  // hands on no half-read chord, velocity or timbre.
  if (result.status != ScoreLineStatus::event) {
    result.event = {};
  }
  if (result.status != ScoreLineStatus::loudness) {
    result.velocity = 0;
  }
  if (result.status != ScoreLineStatus::timbre) {
    result.timbre = 0;
  }
  return result;
}

std::string score_line_message(std::int64_t line_number, const ScoreLine& line) {
  const std::string prefix = "Line " + std::to_string(line_number) + ": ";
  const std::string_view text = line.text;
  const std::string value = std::to_string(line.value);
  const std::string heights = "[0, " + std::to_string(max_note_height) + "]";
  switch (line.status) {
    case ScoreLineStatus::empty_member:
      return quoting_message(prefix + "empty member in chord ", text, "");
    case ScoreLineStatus::unknown_member:
      return quoting_message(prefix + "unknown chord member ", text, "");
    case ScoreLineStatus::member_height_out_of_range:
      return quoting_message(prefix + "height " + value + " of chord member ", text,
                             " out of range " + heights);
    case ScoreLineStatus::missing_height:
      return prefix + "missing height";
    case ScoreLineStatus::bad_height:
      return quoting_message(prefix + "height ", text,
                             " is not a whole number from 0 to " + std::to_string(max_note_height));
    case ScoreLineStatus::height_out_of_range:
      return prefix + "height " + value + " out of range " + heights;
    case ScoreLineStatus::missing_duration:
      return prefix + "missing duration";
    case ScoreLineStatus::bad_duration:
      // The upper limit named is the largest value the 32-bit duration can hold.
      return quoting_message(prefix + "duration ", text,
                             " is not a whole number from 1 to 2147483647");
    case ScoreLineStatus::duration_not_positive:
      return prefix + "duration must be positive, got " + value;
    case ScoreLineStatus::rest_with_height:
      return prefix + "a rest takes a duration only, not a height";
    case ScoreLineStatus::text_after_duration:
      return quoting_message(prefix + "unexpected text after the duration: ", text, "");
    case ScoreLineStatus::missing_velocity:
      return prefix + "missing velocity";
    case ScoreLineStatus::bad_velocity:
      return quoting_message(prefix + "velocity ", text,
                             " is not a whole number from 1 to " + std::to_string(max_velocity));
    case ScoreLineStatus::velocity_out_of_range:
      return prefix + "velocity " + value + " out of range [1, " + std::to_string(max_velocity) +
             "]";
    case ScoreLineStatus::text_after_loudness:
      return quoting_message(prefix + "unexpected text after the loudness: ", text, "");
    case ScoreLineStatus::missing_instrument:
      return prefix + "missing instrument";
    case ScoreLineStatus::unknown_instrument:
      return quoting_message(prefix + "unknown instrument ", text, "");
    case ScoreLineStatus::missing_program:
      return prefix + "missing program";
    case ScoreLineStatus::bad_program:
      return quoting_message(prefix + "program ", text,
                             " is not a whole number from 1 to " + std::to_string(max_program));
    case ScoreLineStatus::program_out_of_range:
      // A program written as a MIDI file's byte holds it, from 0, is told
      // how scores count.
      return prefix + "program " + value + " out of range [1, " + std::to_string(max_program) +
             "]" + (line.value == 0 ? "; programs count from 1, as players number them" : "");
    case ScoreLineStatus::text_after_timbre:
      return quoting_message(prefix + "unexpected text after the timbre: ", text, "");
    // Reached for note_line_error, where the note reader's own status words the message.
    default:
      return note_line_message(line_number, line.note_line);
  }
}

}  // namespace melody::detail
