/*
 * Copies text byte by byte, keeping printable ASCII and spelling out every other byte as a
 * backslash sequence.
 */
#include "words/escape.h"

namespace melody::host {

std::string escape_unprintable(const std::string& text) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and index outside hex_digits; as
    // unsigned, 0xc3 splits into 12 and 3.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      escaped += c;
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += "\\x";
      escaped += hex_digits[byte >> 4];
      escaped += hex_digits[byte & 0xf];
    }
  }
  return escaped;
}

}  // namespace melody::host
