// What melody prints for --help, --version and a bare "melody".
#ifndef MELODY_PROGRAM_HELP_TEXT_H
#define MELODY_PROGRAM_HELP_TEXT_H

namespace melody::program {

extern const char* const usage_text;    // the two command forms
extern const char* const help_text;     // what follows usage_text for --help
extern const char* const version_text;  // "melody <version>" and a line feed

}  // namespace melody::program

#endif  // MELODY_PROGRAM_HELP_TEXT_H
