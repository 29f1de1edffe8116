// Reading one line of a score: the lines of a music file, plus rests
// ("R 2"), chords ("C+E+G 4 2", "G3+C+E 4 2") and loudness lines
// ("velocity 96", "mf") and timbre lines ("instrument strings", "program 41").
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

// Whether `member` is a valid member of a chord word: a note name, with or
// without its own height of one digit from 0 to 8 ("E", "G3", "C#4").
bool is_chord_member(std::string_view member);

// A line uses a new form when read_note_line refuses it and the first word
// of the line, cut with score_comment_start, is "R", holds a '+', is
// "velocity", is a dynamic mark, or is "instrument" or "program". Such a
// line is read as a rest, a chord, a loudness line or a timbre line; every
// other line means what read_note_line makes of it. No note name is
// "instrument" or "program", so read_note_line refuses every line that
// starts with either.
enum class ScoreLineStatus {
  blank,
  event,
  loudness,         // sets the velocity of the events after it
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
  missing_velocity,
  bad_velocity,
  velocity_out_of_range,
  text_after_loudness,
  timbre,  // sets the timbre of the events after it
  missing_instrument,
  unknown_instrument,
  missing_program,
  bad_program,
  program_out_of_range,
  text_after_timbre,
};

// The dynamic marks and the velocities they stand for.
struct DynamicMark {
  std::string_view mark;
  std::int32_t velocity;
};
inline constexpr DynamicMark dynamic_marks[] = {{"ppp", 16}, {"pp", 33}, {"p", 49},   {"mp", 64},
                                                {"mf", 80},  {"f", 96},  {"ff", 112}, {"fff", 127}};

// The names an instrument line takes and the timbres (PlacedNote::timbre)
// they stand for: "plain" today's one timbre, each General MIDI family its
// own, named as tonekit names them, and "drums" the drum kit. scorebook
// keeps its own copy, since it never calls tonekit; a test holds the two
// equal.
struct TimbreName {
  std::string_view name;
  std::uint8_t timbre;
};
inline constexpr TimbreName timbre_names[] = {
    {"plain", 0},       {"piano", 1},          {"chromatic_percussion", 2},
    {"organ", 3},       {"guitar", 4},         {"bass", 5},
    {"strings", 6},     {"ensemble", 7},       {"brass", 8},
    {"reed", 9},        {"pipe", 10},          {"synth_lead", 11},
    {"synth_pad", 12},  {"synth_effects", 13}, {"ethnic", 14},
    {"percussive", 15}, {"sound_effects", 16}, {"drums", drum_kit_timbre},
};

// Programs as players and the General MIDI list number them, 1 to 128:
// program p plays family (p - 1) / 8, timbre 1 + (p - 1) / 8.
inline constexpr std::int32_t max_program = 128;

struct ScoreLine {
  ScoreLineStatus status = ScoreLineStatus::blank;
  ScoreEvent event;           // for status event
  NoteLine note_line;         // what read_note_line made of the line
  std::string_view text;      // the word, member or text an error quotes
  std::int32_t value = 0;     // the height, duration or velocity an error gives
  std::int32_t velocity = 0;  // for status loudness: 1 to 127
  std::uint8_t timbre = 0;    // for status timbre: as PlacedNote::timbre
};

// Cuts, tests and reads one line. The new forms are checked from left to
// right: members, height, duration, then the rest of the line; the first
// fault sets the status. The views point into `line`.
ScoreLine read_score_line(std::string_view line);

// The message of a refused line: "Line N: " and the reason.
std::string score_line_message(std::int64_t line_number, const ScoreLine& line);

}  // namespace melody::detail

#endif  // SCOREBOOK_SCORE_LINE_H
