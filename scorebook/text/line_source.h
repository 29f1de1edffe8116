// Splitting an input stream, or text held in memory, into lines.
#ifndef SCOREBOOK_LINE_SOURCE_H
#define SCOREBOOK_LINE_SOURCE_H

#include <cstddef>
#include <cstring>  // std::memchr
#include <istream>
#include <limits>
#include <string>
#include <string_view>

namespace melody::detail {

inline constexpr std::size_t line_read_block = std::size_t{1} << 16;

// Calls on_line for every line of the bytes that read_some gives, without
// its line feed; a final line feed does not start an empty line.
// read_some(buffer, capacity) fills up to `capacity` bytes and returns how
// many, 0 at the end and a negative count when reading failed. True when
// reading stopped at the end, false when it failed before.
// No more than `cap` bytes of any line are held: a line
// longer than that goes to on_long_piece instead, in consecutive pieces as
// they are read (the first one longer than `cap`), and then to on_long_end.
template <typename ReadSome, typename OnLine, typename OnLongPiece, typename OnLongEnd>
bool for_each_bounded_line_read(ReadSome&& read_some, std::size_t cap, OnLine&& on_line,
                                OnLongPiece&& on_long_piece, OnLongEnd&& on_long_end) {
  std::string pending;      // at most `cap` bytes of the unfinished line, then newly read bytes
  std::size_t scanned = 0;  // bytes of `pending` known to hold no line feed
  bool long_line = false;   // the unfinished line goes to on_long_piece
  while (true) {
    const std::size_t kept = pending.size();
    pending.resize(kept + line_read_block);
    const std::ptrdiff_t count = read_some(pending.data() + kept, line_read_block);
    if (count < 0) {
      return false;
    }
    pending.resize(kept + static_cast<std::size_t>(count));
    if (count == 0) {
      break;
    }

    std::size_t line_start = 0;
    const char* base = pending.data();
    while (true) {
      const void* feed = std::memchr(base + scanned, '\n', pending.size() - scanned);
      const std::size_t line_end =
          feed == nullptr ? pending.size()
                          : static_cast<std::size_t>(static_cast<const char*>(feed) - base);
      if (!long_line && line_end - line_start > cap) {
        long_line = true;
      }
      if (long_line) {
        on_long_piece(std::string_view(base + line_start, line_end - line_start));
      }
      if (feed == nullptr) {
        break;
      }
      if (long_line) {
        on_long_end();
      } else {
        on_line(std::string_view(base + line_start, line_end - line_start));
      }
      long_line = false;
      line_start = line_end + 1;
      scanned = line_start;
    }
    pending.erase(0, long_line ? pending.size() : line_start);
    scanned = pending.size();
  }
  if (long_line) {
    on_long_end();
  } else if (!pending.empty()) {
    on_line(std::string_view(pending));
  }
  return true;
}

// for_each_bounded_line_read with every line whole.
template <typename ReadSome, typename OnLine>
bool for_each_line_read(ReadSome&& read_some, OnLine&& on_line) {
  // No line is longer than the largest size, so none goes to the long-line calls.
  const auto never = [](auto&&...) {};
  return for_each_bounded_line_read(read_some, std::numeric_limits<std::size_t>::max(), on_line,
                                    never, never);
}

// The same for every line of `in`.
template <typename OnLine>
bool for_each_line(std::istream& in, OnLine&& on_line) {
  return for_each_line_read(
      [&in](char* buffer, std::size_t capacity) -> std::ptrdiff_t {
        if (in.eof()) {
          return 0;
        }
        in.read(buffer, static_cast<std::streamsize>(capacity));
        if (in.bad() || (in.fail() && !in.eof())) {
          return -1;
        }
        return static_cast<std::ptrdiff_t>(in.gcount());
      },
      on_line);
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
