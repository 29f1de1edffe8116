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
#include "text/field_reader.h"
#include "text/line_fault.h"
#include "text/line_source.h"
#include "text/score_line.h"

namespace melody::detail {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// What reading a score carries from one line to the next.
struct ScorePosition {
  std::int64_t line_number = 0;  // 64 bits: no file is long enough to overflow it
  std::int32_t velocity = 0;     // of the last loudness line, 0 before any
};

// Whether the first bytes of a longer line decide what it means: a comment
// starts in them by both rules, or they hold a note line whose fields end
// before they do, which nothing after them can change.
bool start_decides_line(std::string_view start) {
  if (comment_start(start) != std::string_view::npos &&
      score_comment_start(start) != std::string_view::npos) {
    return true;
  }
  const NoteLine note = read_note_line(start);
  return note.status == LineStatus::note &&
         (!note.ignored.empty() || is_field_space(note.cut_line.back()));
}

// Reads the next line of a score and hands its event, if it has one, to
// `take`, with the loudness of the lines before; throws the line's message
// when it is refused. A line `cut` at max_score_line_bytes is refused
// unless its start decides it.
template <typename TakeEvent>
void read_next_line(std::string_view text, ScorePosition& position, TakeEvent&& take,
                    bool cut = false) {
  ++position.line_number;
  if (position.line_number == 1 && text.substr(0, byte_order_mark.size()) == byte_order_mark) {
    text.remove_prefix(byte_order_mark.size());
  }
  if (cut && !start_decides_line(text)) {
    throw LineFault(quoting_message("Line " + std::to_string(position.line_number) +
                                        ": longer than " + std::to_string(max_score_line_bytes) +
                                        " bytes before its comment: ",
                                    text, ""));
  }
  ScoreLine line = read_score_line(text);
  if (line.status == ScoreLineStatus::blank) {
    return;
  }
  if (line.status == ScoreLineStatus::loudness) {
    position.velocity = line.velocity;
    return;
  }
  if (line.status != ScoreLineStatus::event) {
    throw LineFault(score_line_message(position.line_number, line));
  }
  line.event.velocity = position.velocity;
  // Only a note line can hold more than it reads: the new forms refuse it.
  take(std::move(line.event), position.line_number,
       line.note_line.status == LineStatus::note ? line.note_line.ignored : std::string_view());
}

// Reads the next line of a score into `events`.
void add_score_line(std::string_view text, ScorePosition& position,
                    std::vector<ScoreEvent>& events) {
  read_next_line(text, position, [&](ScoreEvent&& event, std::int64_t, std::string_view) {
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
  detail::ScorePosition position;
  const bool reached_end = detail::for_each_line(
      file, [&](std::string_view text) { detail::add_score_line(text, position, events); });
  if (!reached_end) {
    throw std::runtime_error("read_score_file: I/O error reading \"" + path + "\"");
  }
  return events;
}

std::vector<ScoreEvent> read_score_text(const std::string& text) {
  std::vector<ScoreEvent> events;
  detail::ScorePosition position;
  detail::for_each_line(std::string_view(text), [&](std::string_view line) {
    detail::add_score_line(line, position, events);
  });
  return events;
}

void read_score_stream(const ByteSource& read_some, const ScoreEventSink& on_event) {
  read_score_stream(read_some, on_event, [](std::int64_t, std::string_view) {});
}

void read_score_stream(const ByteSource& read_some, const ScoreEventSink& on_event,
                       const IgnoredTextSink& on_ignored) {
  detail::ScorePosition position;
  const auto take = [&](ScoreEvent&& event, std::int64_t line, std::string_view rest) {
    if (!rest.empty()) {
      on_ignored(line, rest);
    }
    on_event(event, line);
  };
  detail::for_each_bounded_line_read(
      [&](char* buffer, std::size_t capacity) {
        return static_cast<std::ptrdiff_t>(std::min(read_some(buffer, capacity), capacity));
      },
      max_score_line_bytes,
      [&](std::string_view text) { detail::read_next_line(text, position, take); },
      [&](std::string_view start) { detail::read_next_line(start, position, take, true); });
}

}  // namespace melody
