// Splitting an input stream, or text held in memory, into lines.
#ifndef SCOREBOOK_LINE_SOURCE_H
#define SCOREBOOK_LINE_SOURCE_H

#include <cstddef>
#include <cstring>  // std::memchr
#include <istream>
#include <string>
#include <string_view>

namespace melody::detail {

inline constexpr std::size_t line_read_block = std::size_t{1} << 16;

// Calls on_line for every line of `in`, without its line feed; a final line
// feed does not start an empty line. True when reading stopped at the end
// of the stream, false when the stream failed before it.
template <typename OnLine>
bool for_each_line(std::istream& in, OnLine&& on_line) {
  std::string pending;      // the unfinished last line, then newly read bytes
  std::size_t scanned = 0;  // bytes of `pending` known to hold no line feed
  bool at_end = false;
  while (!at_end) {
    const std::size_t kept = pending.size();
    pending.resize(kept + line_read_block);
    in.read(pending.data() + kept, static_cast<std::streamsize>(line_read_block));
    pending.resize(kept + static_cast<std::size_t>(in.gcount()));
    if (in.bad() || (in.fail() && !in.eof())) {
      return false;
    }
    at_end = in.eof();

    std::size_t line_start = 0;
    const char* base = pending.data();
    while (const void* feed = std::memchr(base + scanned, '\n', pending.size() - scanned)) {
      const auto line_end = static_cast<std::size_t>(static_cast<const char*>(feed) - base);
      on_line(std::string_view(base + line_start, line_end - line_start));
      line_start = line_end + 1;
      scanned = line_start;
    }
    pending.erase(0, line_start);
    scanned = pending.size();
  }
  if (!pending.empty()) {
    on_line(std::string_view(pending));
  }
  return true;
}

// The same lines for text already in memory: calls on_line for every line
// of `text`, without its line feed; a final line feed does not start an
// empty line.
template <typename OnLine>
void for_each_line(std::string_view text, OnLine&& on_line) {
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    const std::size_t feed = text.find('\n', line_start);
    const std::size_t line_end = feed == std::string_view::npos ? text.size() : feed;
    on_line(text.substr(line_start, line_end - line_start));
    line_start = line_end + 1;
  }
}

}  // namespace melody::detail

#endif  // SCOREBOOK_LINE_SOURCE_H
