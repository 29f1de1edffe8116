/*
 * Remembers a carriage return that ends one piece for the next, and stops at a line feed.
 */
#include "input/line_ends.h"

namespace melody::host {

void LineEnds::see(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size && !line_feed_; ++i) {
    line_feed_ = bytes[i] == '\n';
    text_after_return_ = text_after_return_ || (after_return_ && bytes[i] != '\r');
    after_return_ = bytes[i] == '\r';
  }
}

}  // namespace melody::host
