/*
 * Takes fields off a line from left to right. Both readers share the caller's `pos`, skip leading
 * white space and leave `pos` where they stopped, even on failure, so successive calls walk along
 * the line.
 */
#include "text/field_reader.h"

namespace melody::detail {

namespace {

std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_field_space(text[pos])) {
    ++pos;
  }
  return pos;
}

}  // namespace

bool read_word(std::string_view text, std::size_t& pos, std::string_view& word) {
  const std::size_t start = skip_space(text, pos);
  std::size_t end = start;
  while (end < text.size() && !is_field_space(text[end])) {
    ++end;
  }
  pos = end;
  if (end == start) {
    return false;
  }
  word = text.substr(start, end - start);
  return true;
}

bool read_integer(std::string_view text, std::size_t& pos, std::int32_t& value) {
  std::size_t at = skip_space(text, pos);
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at >= text.size() || !is_digit(text[at])) {
    pos = at;
    return false;
  }
  // Magnitude in 64 bits, capped just past the 32-bit range so that any
  // number of digits neither overflows nor wraps back into range.
  constexpr std::int64_t cap = std::int64_t{1} << 32;
  std::int64_t magnitude = 0;
  for (; at < text.size() && is_digit(text[at]); ++at) {
    // Past the cap, further digits are consumed but not added: 99999999999 stays at 9999999999,
    // which the range check below refuses.
    if (magnitude < cap) {
      magnitude = magnitude * 10 + (text[at] - '0');
    }
  }
  pos = at;
  // The sign is applied before the range check, so -2147483648 is accepted while 2147483648 is
  // refused.
  const std::int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value < INT32_MIN || signed_value > INT32_MAX) {
    return false;
  }
  value = static_cast<std::int32_t>(signed_value);
  return true;
}

}  // namespace melody::detail
