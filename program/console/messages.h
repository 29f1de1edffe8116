// What melody writes to standard error, made safe for a terminal.
#ifndef MELODY_PROGRAM_CONSOLE_MESSAGES_H
#define MELODY_PROGRAM_CONSOLE_MESSAGES_H

#include <string>

namespace melody::program {

// Writes "melody: <text>" and a line feed to standard error, `text`
// escaped (words/escape.h).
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

#endif  // MELODY_PROGRAM_CONSOLE_MESSAGES_H
