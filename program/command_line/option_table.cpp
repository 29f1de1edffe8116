/*
 * Looks options up by spelling and lays out their --help lines, both by walking option_table in
 * order. Each help line is a label from help_label, padded to a fixed column, then the description
 * with its facts filled in.
 */
#include "command_line/option_table.h"

#include "command_line/option_facts.h"

namespace melody::program {

namespace {

// Descriptions start in this column of --help, after two spaces and the
// option's name and value.
constexpr std::size_t description_column = 19;

// The four spaces are as wide as "-q, ", so a long name without a short one can line up with those
// that have one.
std::string help_label(const OptionSpec& option) {
  std::string label = option.short_name != nullptr ? std::string(option.short_name) + ", "
                      : option.under_short_names   ? "    "
                                                   : "";
  label += option.name;
  if (option.value != nullptr) {
    label += std::string(" ") + option.value;
  }
  return label;
}

}  // namespace

// Matches the whole spelling, so "--unit=2" is not found unless the value is split off first. The
// pointer leads into the table and stays valid.
const OptionSpec* find_option(const std::string& spelling) {
  for (const OptionSpec& option : option_table) {
    if (spelling == option.name ||
        (option.short_name != nullptr && spelling == option.short_name)) {
      return &option;
    }
  }
  return nullptr;
}

std::string option_help_lines() {
  std::string lines;
  for (const OptionSpec& option : option_table) {
    std::string line = "  " + help_label(option);
    // "  --unit SECONDS" has 16 characters and gets three spaces; "  --sample-format KIND" has 22
    // and moves its description down.
    if (line.size() < description_column) {
      line.resize(description_column, ' ');
    } else {  // a long name: its description starts on the next line
      line += "\n" + std::string(description_column, ' ');
    }
    const std::string help = with_option_facts(option.help);
    std::size_t start = 0;
    for (std::size_t end = help.find('\n'); end != std::string::npos;
         start = end + 1, end = help.find('\n', start)) {
      line += help.substr(start, end - start + 1) + std::string(description_column, ' ');
    }
    lines += line + help.substr(start) + "\n";
  }
  return lines;
}

}  // namespace melody::program
