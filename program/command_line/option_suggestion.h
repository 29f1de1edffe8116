// The option that a misspelt one was most likely meant to be, as git and
// GNU tools suggest it.
#ifndef MELODY_PROGRAM_COMMAND_LINE_OPTION_SUGGESTION_H
#define MELODY_PROGRAM_COMMAND_LINE_OPTION_SUGGESTION_H

#include <string>

namespace melody::program {

// The long option nearest to `spelling` ("--unti" gives "--unit"): the one
// that `spelling` begins, when only one does, or else the one a single
// edit away (a letter added, dropped, changed, or two neighbours swapped),
// or two edits for names of six letters and more, when only one is that
// near. Empty when none is near enough to be a good guess.
std::string nearest_option(const std::string& spelling);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_COMMAND_LINE_OPTION_SUGGESTION_H
