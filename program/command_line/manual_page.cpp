#include "command_line/manual_page.h"

#include "command_line/option_facts.h"
#include "command_line/option_table.h"

namespace melody::program {

namespace {

// A name as roff writes it: "-" is a hyphen there, "\-" the minus sign
// that a command line needs.
std::string roff_name(std::string_view name) {
  std::string text;
  for (const char c : name) {
    text += c == '-' ? std::string("\\-") : std::string(1, c);
  }
  return text;
}

// The entry's first line: the option in bold, its value in italics.
std::string entry_heading(const OptionSpec& option) {
  if (option.short_name != nullptr) {
    return ".BR " + roff_name(option.short_name) + " \", \" " + roff_name(option.name);
  }
  if (option.value != nullptr) {
    return ".BI " + roff_name(option.name) + " \" " + option.value + "\"";
  }
  return ".B " + roff_name(option.name);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string manual_option_entries() {
  std::string entries;
  for (const OptionSpec& option : option_table) {
    entries += ".TP\n" + entry_heading(option) + "\n" + with_option_facts(option.manual) + "\n";
  }
  return entries;
}

std::string manual_page(std::string_view page, std::string_view version) {
  std::string text(page);
  replace_all(text, "@OPTIONS@\n", manual_option_entries());
  replace_all(text, "@PROJECT_VERSION@", version);
  return with_option_facts(text);
}

}  // namespace melody::program
