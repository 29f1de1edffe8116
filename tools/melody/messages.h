// What melody writes to standard error, made safe for a terminal.
#ifndef MELODY_PROGRAM_MESSAGES_H
#define MELODY_PROGRAM_MESSAGES_H

#include <string>

namespace melody::program {

// `text` with every byte outside printable ASCII escaped: \t, \r, \n, and
// \xHH for the rest, so that no control sequence reaches the terminal.
std::string escape_unprintable(const std::string& text);

// A library's message with a bad line's message longer than
// max_line_message bytes cut there and marked, since it quotes the line.
std::string shorten_line_message(const std::string& message);
inline constexpr std::size_t max_line_message = 200;

// `message` followed by the system's reason for errno value `error`, as in
// `cannot open "x" (No such file or directory)`; `message` alone for 0.
std::string with_reason(const std::string& message, int error);

// Writes "melody: <text>" and a line feed to standard error, `text` escaped.
void print_message(const std::string& text);

// Writes a status line, `text` escaped and a line feed, to standard error.
// Lines from several threads never mix, and a progress line on the
// terminal is cleared first (the next update draws it again).
void print_status(const std::string& text);

// Draws `text` as the one progress line of a terminal, over the last one.
void show_progress_line(const std::string& text);

// Removes the progress line from the terminal, if one is shown.
void clear_progress_line();

}  // namespace melody::program

#endif  // MELODY_PROGRAM_MESSAGES_H
