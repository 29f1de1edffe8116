#include <algorithm>  // std::min
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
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
  std::uint8_t timbre = 0;       // of the last timbre line, 0 (plain) before any
};

// Whether the held start of a longer line decides what it means: a comment
// starts in it by both rules, or it holds a note line whose fields end
// before it does (or before its comment), which nothing after can change.
bool start_decides_line(std::string_view start) {
  const bool note_comment = comment_start(start) != std::string_view::npos;
  if (note_comment && score_comment_start(start) != std::string_view::npos) {
    return true;
  }
  const NoteLine note = read_note_line(start);
  return note.status == LineStatus::note &&
         (note_comment || !note.ignored.empty() || is_field_space(note.cut_line.back()));
}

// Reads the next line of a score and hands its event, if it has one, to
// `take`, with the loudness and the timbre of the lines before; throws the
// line's message when it is refused. A long line `cut` where its held text outgrew what a
// valid line needs is refused unless that start decides it.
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
  if (line.status == ScoreLineStatus::timbre) {
    position.timbre = line.timbre;
    return;
  }
  if (line.status != ScoreLineStatus::event) {
    throw LineFault(score_line_message(position.line_number, line));
  }
  line.event.velocity = position.velocity;
  line.event.timbre = position.timbre;
  // Only a note line can hold more than it reads: the new forms refuse it.
  take(std::move(line.event), position.line_number,
       line.note_line.status == LineStatus::note ? line.note_line.ignored : std::string_view());
}

// A score line longer than max_score_line_bytes, held while it is read
// with what cannot change its meaning compressed: a run of white space is
// held as one byte of it (a vertical tab or form feed when the run has one,
// since those keep a line from being blank), and the leading zeros of a
// number as one zero. The messages of a refused long line therefore quote
// the compressed text. The held text grows past the cap only by the first
// word of a chord while every member of it is valid, a few bytes a member,
// no more than the pitches they become.
class LongLine {
 public:
  // Adds the next piece of the line; `first_line` says it is line 1, whose
  // byte-order mark is no part of its words. True when the held text has
  // reached what a valid line needs held whole: then text() decides the
  // line, or it is refused, and the rest is skipped.
  bool add(std::string_view piece, bool first_line) {
    if (skipping_) {
      return false;
    }
    if (text_.empty() && first_line && piece.substr(0, byte_order_mark.size()) == byte_order_mark) {
      words_from_ = byte_order_mark.size();
    }
    for (const char c : piece) {
      if (!add_byte(c) || text_.size() <= limit_ || raise_limit()) {
        continue;
      }
      text_.pop_back();
      skipping_ = true;
      return true;
    }
    return false;
  }

  bool skipping() const { return skipping_; }
  std::string_view text() const { return text_; }

 private:
  static bool is_blank_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  // False when `c` is compressed away.
  bool add_byte(char c) {
    const std::size_t size = text_.size();
    if (size > words_from_ && is_field_space(c) && is_field_space(text_.back())) {
      if (is_blank_space(text_.back()) && !is_blank_space(c)) {
        text_.back() = c;
      }
      return false;
    }
    if (c == '0' && size > words_from_ && text_.back() == '0') {
      const char before = size - 1 > words_from_ ? text_[size - 2] : ' ';
      if (is_field_space(before) || before == '+' || before == '-') {
        return false;
      }
    }
    text_.push_back(c);
    return true;
  }

  // Reads on into the first word; true when it is a chord whose valid
  // members make room for the text held.
  bool raise_limit() {
    const std::string_view words = std::string_view(text_).substr(words_from_);
    if (word_begin_ == std::string_view::npos) {
      word_begin_ = 0;
      while (word_begin_ < words.size() && is_field_space(words[word_begin_])) {
        ++word_begin_;
      }
      member_begin_ = scanned_ = word_begin_;
    }
    for (; chord_ && word_end_ == std::string_view::npos && scanned_ < words.size(); ++scanned_) {
      const char c = words[scanned_];
      if (c == '+' || is_field_space(c)) {
        chord_ = is_chord_member(words.substr(member_begin_, scanned_ - member_begin_));
        if (c == '+') {
          has_separator_ = true;
          member_begin_ = scanned_ + 1;
        } else {
          word_end_ = scanned_;
        }
      } else if (scanned_ - member_begin_ >= longest_member) {
        chord_ = false;
      }
    }
    if (chord_ && has_separator_) {
      limit_ = max_score_line_bytes + std::min(word_end_, words.size()) - word_begin_;
    }
    return text_.size() <= limit_;
  }

  static constexpr std::size_t longest_member = 3;  // "C#4"

  std::string text_;
  std::size_t words_from_ = 0;  // after a byte-order mark
  std::size_t limit_ = max_score_line_bytes;
  bool skipping_ = false;
  // The first word, read only once the text outgrows the cap.
  std::size_t word_begin_ = std::string_view::npos;
  std::size_t word_end_ = std::string_view::npos;
  std::size_t member_begin_ = 0;
  std::size_t scanned_ = 0;
  bool chord_ = true;  // every member read so far is valid, the last at most 3 bytes so far
  bool has_separator_ = false;
};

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
  std::optional<detail::LongLine> long_line;
  detail::for_each_bounded_line_read(
      [&](char* buffer, std::size_t capacity) {
        return static_cast<std::ptrdiff_t>(std::min(read_some(buffer, capacity), capacity));
      },
      max_score_line_bytes,
      [&](std::string_view text) { detail::read_next_line(text, position, take); },
      [&](std::string_view piece) {
        if (!long_line) {
          long_line.emplace();
        }
        if (long_line->add(piece, position.line_number == 0)) {
          detail::read_next_line(long_line->text(), position, take, true);
        }
      },
      [&] {
        if (!long_line->skipping()) {
          detail::read_next_line(long_line->text(), position, take);
        }
        long_line.reset();
      });
}

}  // namespace melody
