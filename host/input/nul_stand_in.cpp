/*
 * Counts line feeds as pieces pass through replace, so that restored can match a message's line
 * number to what that line held. Pieces must come in order, with none skipped.
 */
#include "input/nul_stand_in.h"

#include <algorithm>
#include <charconv>  // std::from_chars
#include <string_view>

namespace melody::host {

namespace {

constexpr std::string_view line_label = "Line ";

}  // namespace

void NulStandIn::replace(char* bytes, std::size_t size) {
  if (size == 0) {
    return;  // the end: the unfinished line is the last one
  }
  const std::uint8_t unfinished = lines_.back();
  first_line_ += static_cast<std::int64_t>(lines_.size()) - 1;
  lines_.assign(1, unfinished);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\n') {
      lines_.push_back(0);
    } else if (bytes[i] == '\0') {
      bytes[i] = stand_in;
      lines_.back() |= held_nul;
    } else if (bytes[i] == stand_in) {
      lines_.back() |= held_stand_in;
    }
  }
}

std::string NulStandIn::restored(std::string message) const {
  if (message.compare(0, line_label.size(), line_label) != 0) {
    return message;
  }
  std::int64_t line = 0;
  const char* digits = message.c_str() + line_label.size();
  const auto [end, status] = std::from_chars(digits, message.c_str() + message.size(), line);
  if (status != std::errc() || *end != ':' || line < first_line_ ||
      line - first_line_ >= static_cast<std::int64_t>(lines_.size())) {
    return message;
  }
  if (lines_[static_cast<std::size_t>(line - first_line_)] == held_nul) {
    std::replace(message.begin(), message.end(), stand_in, '\0');
  }
  return message;
}

}  // namespace melody::host
