// The score reader against parse_music_file on any input.
//
// A line uses a new form when parse_music_file refuses it and its first
// word is "R", holds a '+', or is "velocity", a dynamic mark ("ppp" to
// "fff") or a timbre line's "instrument" or "program", the word taken after cutting the line at the
// first '#' that starts it or follows white space. Then:
// - where parse_music_file accepts the input, the score reader gives the
//   same notes, heights and durations, one pitch per event;
// - where it refuses line N and line N uses no new form, the score reader
//   refuses it with the same message;
// - where line N uses a new form, the score reader reads lines 1 to N-1 to
//   the same entries and fails, if at all, no earlier than line N.
// read_score_text and read_score_file agree on every input.
#include <algorithm>  // std::copy_n, std::find, std::min
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>  // std::begin, std::end
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input_file.h"
#include "melody.h"

namespace {

struct Result {
  std::vector<melody::ScoreEvent> events;
  std::string message;  // empty on success
};

bool same_events(const std::vector<melody::ScoreEvent>& a,
                 const std::vector<melody::ScoreEvent>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].duration != b[i].duration || a[i].pitches.size() != b[i].pitches.size()) {
      return false;
    }
    for (std::size_t j = 0; j < a[i].pitches.size(); ++j) {
      if (a[i].pitches[j].note != b[i].pitches[j].note ||
          a[i].pitches[j].height != b[i].pitches[j].height) {
        return false;
      }
    }
  }
  return true;
}

void fail(const char* property, const Result& score, const std::string& old_message) {
  std::fprintf(stderr, "%s\nscore reader: \"%s\" (%zu events)\nparse_music_file: \"%s\"\n",
               property, score.message.c_str(), score.events.size(), old_message.c_str());
  std::abort();
}

Result parse_old(const std::string& path) {
  std::vector<melody::Note> notes;
  std::vector<std::int32_t> heights;
  std::vector<std::int32_t> durations;
  Result result;
  try {
    melody::parse_music_file(path, notes, heights, durations);
  } catch (const std::runtime_error& error) {
    result.message = error.what();
  }
  for (std::size_t i = 0; i < notes.size(); ++i) {
    result.events.push_back({{{notes[i], heights[i]}}, durations[i]});
  }
  return result;
}

template <typename Read>
Result read_new(Read read) {
  Result result;
  try {
    result.events = read();
  } catch (const std::runtime_error& error) {
    result.message = error.what();
  }
  return result;
}

// N of a "Line N: ..." message, or 0.
std::int64_t line_of(const std::string& message) {
  if (message.rfind("Line ", 0) != 0) {
    return 0;
  }
  std::int64_t number = 0;
  for (std::size_t at = 5; at < message.size() && message[at] >= '0' && message[at] <= '9'; ++at) {
    number = number * 10 + (message[at] - '0');
    if (number > (std::int64_t{1} << 40)) {
      return 0;
    }
  }
  return number;
}

// The bytes before line `number` (from 1) and that line itself.
void split_at_line(std::string_view text, std::int64_t number, std::string_view& before,
                   std::string_view& line) {
  std::size_t start = 0;
  for (std::int64_t n = 1; n < number && start < text.size(); ++n) {
    const std::size_t feed = text.find('\n', start);
    start = feed == std::string_view::npos ? text.size() : feed + 1;
  }
  before = text.substr(0, start);
  line = text.substr(start, text.find('\n', start) - start);
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool uses_new_form(std::string_view line) {
  std::size_t cut = 0;
  while (cut < line.size() && !(line[cut] == '#' && (cut == 0 || is_space(line[cut - 1])))) {
    ++cut;
  }
  std::size_t start = 0;
  while (start < cut && is_space(line[start])) {
    ++start;
  }
  std::size_t end = start;
  while (end < cut && !is_space(line[end])) {
    ++end;
  }
  const std::string_view word = line.substr(start, end - start);
  constexpr std::string_view line_words[] = {"velocity", "ppp", "pp",  "p",          "mp",     "mf",
                                             "f",        "ff",  "fff", "instrument", "program"};
  return word == "R" || word.find('+') != std::string_view::npos ||
         std::find(std::begin(line_words), std::end(line_words), word) != std::end(line_words);
}

bool valid_events(const std::vector<melody::ScoreEvent>& events) {
  for (const melody::ScoreEvent& event : events) {
    if (event.duration < 1) {
      return false;
    }
    for (const melody::Pitch& pitch : event.pitches) {
      const auto note = static_cast<std::int32_t>(pitch.note);
      if (note < 0 || note > 11 || pitch.height < 0 || pitch.height > 8) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = melody::fuzzing::write_input(data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Result old = parse_old(path);
  const Result score = read_new([&] { return melody::read_score_file(path); });
  const Result in_memory = read_new([&] { return melody::read_score_text(text); });

  if (score.message != in_memory.message || !same_events(score.events, in_memory.events)) {
    fail("read_score_text differs from read_score_file", in_memory, score.message);
  }
  // The stream reader, fed in chunks of a size the input chooses.
  const std::size_t chunk = size == 0 ? 1 : 1 + data[0] % 64;
  const Result streamed = read_new([&] {
    std::vector<melody::ScoreEvent> events;
    std::size_t given = 0;
    melody::read_score_stream(
        [&](char* buffer, std::size_t capacity) {
          const std::size_t count = std::min({chunk, capacity, text.size() - given});
          std::copy_n(text.data() + given, count, buffer);
          given += count;
          return count;
        },
        [&](const melody::ScoreEvent& event, std::int64_t) { events.push_back(event); });
    return events;
  });
  // The stream gives the same events and messages; only a refused line
  // longer than max_score_line_bytes, which it holds compressed or in part,
  // may be refused in other words, though as the same line.
  if (streamed.message != in_memory.message || !same_events(streamed.events, in_memory.events)) {
    const std::int64_t failed = line_of(in_memory.message);
    std::string_view before;
    std::string_view line;
    if (failed != 0) {
      split_at_line(text, failed, before, line);
    }
    if (failed == 0 || line.size() <= melody::max_score_line_bytes ||
        line_of(streamed.message) != failed) {
      fail("read_score_stream differs from read_score_text", streamed, in_memory.message);
    }
  }
  // A byte-order mark at the start is skipped: the rest reads as it would
  // alone, which the comparison with the old parser cannot see.
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  if (text.starts_with(byte_order_mark)) {
    if (text.substr(3).starts_with(byte_order_mark)) {
      return 0;  // a second mark is a byte of the first line, which reading the rest would skip
    }
    const Result rest = read_new([&] { return melody::read_score_text(text.substr(3)); });
    if (rest.message != in_memory.message || !same_events(rest.events, in_memory.events)) {
      fail("a byte-order mark changes what follows it", in_memory, rest.message);
    }
    return 0;
  }
  if (score.message.empty() && !valid_events(score.events)) {
    fail("an event out of range", score, old.message);
  }
  if (old.message.empty()) {
    if (!score.message.empty() || !same_events(score.events, old.events)) {
      fail("an accepted file reads differently", score, old.message);
    }
    return 0;
  }
  const std::int64_t failed_line = line_of(old.message);
  if (failed_line == 0) {
    std::abort();  // only line messages can arise from a readable file
  }
  std::string_view before;
  std::string_view line;
  split_at_line(text, failed_line, before, line);
  if (!uses_new_form(line)) {
    if (score.message != old.message) {
      fail("a refused line without new forms reads differently", score, old.message);
    }
    return 0;
  }
  const Result prefix = read_new([&] { return melody::read_score_text(std::string(before)); });
  if (!prefix.message.empty() || !same_events(prefix.events, old.events)) {
    fail("the lines before a new form read differently", prefix, old.message);
  }
  if (!score.message.empty() && line_of(score.message) < failed_line) {
    fail("the score reader fails before the first new form", score, old.message);
  }
  return 0;
}
