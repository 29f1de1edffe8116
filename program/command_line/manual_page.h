// The man page, whose OPTIONS entries come from the option table.
#ifndef MELODY_PROGRAM_COMMAND_LINE_MANUAL_PAGE_H
#define MELODY_PROGRAM_COMMAND_LINE_MANUAL_PAGE_H

#include <string>
#include <string_view>

namespace melody::program {

// One ".TP" entry per option of the table, in its order, in roff.
std::string manual_option_entries();

// `page` (melody.1 as written) with its "@OPTIONS@" line replaced by the
// entries, each "@PROJECT_VERSION@" by `version` and every other "@name@"
// by that fact (option_facts.h).
std::string manual_page(std::string_view page, std::string_view version);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_COMMAND_LINE_MANUAL_PAGE_H
