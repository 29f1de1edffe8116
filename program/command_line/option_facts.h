// The limits and defaults that --help and the man page quote, taken from
// the constants that parsing, the job and the libraries use, so that no
// text retypes them.
// A text names one as @max_harmonics@; option_table.h checks at compile
// time that every name it uses is known.
#ifndef MELODY_PROGRAM_COMMAND_LINE_OPTION_FACTS_H
#define MELODY_PROGRAM_COMMAND_LINE_OPTION_FACTS_H

#include <cstddef>
#include <string>
#include <string_view>

namespace melody::program {

inline constexpr std::string_view option_fact_names[] = {
    "max_harmonics", "max_jobs",         "default_harmonics", "default_unit",    "sample_rate",
    "max_wav_hours", "max_line_message", "min_sample_rate",   "max_sample_rate",
};

// True when every "@name@" in `text` is one of option_fact_names and no
// '@' is left over.
constexpr bool names_only_known_facts(std::string_view text) {
  for (std::size_t open = text.find('@'); open != std::string_view::npos;
       open = text.find('@', open + 1)) {
    const std::size_t close = text.find('@', open + 1);
    if (close == std::string_view::npos) {
      return false;
    }
    const std::string_view name = text.substr(open + 1, close - open - 1);
    bool known = false;
    for (const std::string_view fact : option_fact_names) {
      known = known || name == fact;
    }
    if (!known) {
      return false;
    }
    open = close;
  }
  return true;
}

// `text` with each "@name@" replaced by that fact's value.
std::string with_option_facts(std::string_view text);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_COMMAND_LINE_OPTION_FACTS_H
