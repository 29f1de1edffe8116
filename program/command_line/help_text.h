// What melody prints for --help, --version and a bare "melody".
#ifndef MELODY_PROGRAM_COMMAND_LINE_HELP_TEXT_H
#define MELODY_PROGRAM_COMMAND_LINE_HELP_TEXT_H

#include <string>

namespace melody::program {

extern const char* const usage_text;    // the two command forms
extern const char* const version_text;  // "melody <version>" and a line feed

// What follows usage_text for --help, the options' lines from the table.
std::string help_text();

}  // namespace melody::program

#endif  // MELODY_PROGRAM_COMMAND_LINE_HELP_TEXT_H
