#include <algorithm>  // std::min
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>  // std::move
#include <vector>

#include "melody.h"
#include "text/line_source.h"
#include "text/score_line.h"

namespace melody::detail {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Reads the next line of a score and hands its event, if it has one, to
// `take`; throws the line's message when it is refused.
template <typename TakeEvent>
void read_next_line(std::string_view text, std::int64_t& line_number, TakeEvent&& take) {
  ++line_number;
  if (line_number == 1 && text.substr(0, byte_order_mark.size()) == byte_order_mark) {
    text.remove_prefix(byte_order_mark.size());
  }
  ScoreLine line = read_score_line(text);
  if (line.status == ScoreLineStatus::blank) {
    return;
  }
  if (line.status != ScoreLineStatus::event) {
    throw std::runtime_error(score_line_message(line_number, line));
  }
  // Only a note line can hold more than it reads: the new forms refuse it.
  take(std::move(line.event), line_number,
       line.note_line.status == LineStatus::note ? line.note_line.ignored : std::string_view());
}

// Reads the next line of a score into `events`.
void add_score_line(std::string_view text, std::int64_t& line_number,
                    std::vector<ScoreEvent>& events) {
  read_next_line(text, line_number, [&](ScoreEvent&& event, std::int64_t, std::string_view) {
    events.push_back(std::move(event));
  });
}

}  // namespace

}  // namespace melody::detail

namespace melody {

std::vector<ScoreEvent> read_score_file(std::string path) {
  std::ifstream file(path);
  if (!file.is_open()) {
    throw std::runtime_error("read_score_file: cannot open \"" + path + "\"");
  }
  std::vector<ScoreEvent> events;
  std::int64_t line_number = 0;  // 64 bits: no file is long enough to overflow it
  const bool reached_end = detail::for_each_line(
      file, [&](std::string_view text) { detail::add_score_line(text, line_number, events); });
  if (!reached_end) {
    throw std::runtime_error("read_score_file: I/O error reading \"" + path + "\"");
  }
  return events;
}

std::vector<ScoreEvent> read_score_text(const std::string& text) {
  std::vector<ScoreEvent> events;
  std::int64_t line_number = 0;
  detail::for_each_line(std::string_view(text), [&](std::string_view line) {
    detail::add_score_line(line, line_number, events);
  });
  return events;
}

void read_score_stream(const ByteSource& read_some, const ScoreEventSink& on_event) {
  read_score_stream(read_some, on_event, [](std::int64_t, std::string_view) {});
}

void read_score_stream(const ByteSource& read_some, const ScoreEventSink& on_event,
                       const IgnoredTextSink& on_ignored) {
  std::int64_t line_number = 0;
  detail::for_each_line_read(
      [&](char* buffer, std::size_t capacity) {
        return static_cast<std::ptrdiff_t>(std::min(read_some(buffer, capacity), capacity));
      },
      [&](std::string_view text) {
        detail::read_next_line(text, line_number,
                               [&](ScoreEvent&& event, std::int64_t line, std::string_view rest) {
                                 if (!rest.empty()) {
                                   on_ignored(line, rest);
                                 }
                                 on_event(event, line);
                               });
      });
}

}  // namespace melody
