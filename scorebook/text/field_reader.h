// Field reads of a note line, with the rules of formatted stream extraction
// under the classic locale, whatever global locale the host has set.
#ifndef SCOREBOOK_FIELD_READER_H
#define SCOREBOOK_FIELD_READER_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace melody::detail {

// Space, tab, line feed, vertical tab, form feed, carriage return.
inline bool is_field_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// '0' to '9' only, whatever the locale.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips white space, then takes the longest run of other bytes (at least
// one) as `word`. Advances `pos` past what it read; false when nothing but
// white space is left.
bool read_word(std::string_view text, std::size_t& pos, std::string_view& word);

// Skips white space, then reads an optional '+' or '-' and one or more
// decimal digits, stopping before the first non-digit. False when no digit
// follows or the value is outside the signed 32-bit range.
bool read_integer(std::string_view text, std::size_t& pos, std::int32_t& value);

}  // namespace melody::detail

#endif  // SCOREBOOK_FIELD_READER_H
