#include "command_line/option_suggestion.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "command_line/option_table.h"

namespace melody::program {

namespace {

// Edits from `a` to `b`, a swap of two neighbours counting as one (optimal
// string alignment distance), a row of the table at a time.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> before_last(b.size() + 1);
  std::vector<std::size_t> last(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    last[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({last[j] + 1, current[j - 1] + 1, last[j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before_last[j - 2] + 1);
      }
    }
    std::swap(before_last, last);
    std::swap(last, current);
  }
  return last[b.size()];
}

struct Matches {
  std::string first;  // the first option's name
  std::size_t count = 0;
};

// The long options whose name without its "--" `pick` accepts.
template <typename Pick>
Matches options_where(Pick pick) {
  Matches matches;
  for (const OptionSpec& option : option_table) {
    if (pick(std::string_view(option.name).substr(2))) {
      if (matches.count++ == 0) {
        matches.first = option.name;
      }
    }
  }
  return matches;
}

}  // namespace

std::string nearest_option(const std::string& spelling) {
  // A single dash with a word ("-unit") is most likely the long option.
  const std::string_view word =
      std::string_view(spelling).substr(spelling.rfind("--", 0) == 0  ? 2
                                        : spelling.rfind('-', 0) == 0 ? 1
                                                                      : 0);
  if (word.size() < 2) {
    return "";
  }
  const Matches begun =
      options_where([&](std::string_view name) { return name.substr(0, word.size()) == word; });
  if (begun.count == 1) {
    return begun.first;
  }
  for (std::size_t distance = 1; distance <= (word.size() >= 6 ? 2U : 1U); ++distance) {
    const Matches near =
        options_where([&](std::string_view name) { return edit_distance(word, name) <= distance; });
    if (near.count > 0) {
      return near.count == 1 ? near.first : "";
    }
  }
  return "";
}

}  // namespace melody::program
