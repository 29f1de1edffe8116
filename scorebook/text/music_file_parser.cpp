#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "melody.h"
#include "text/line_source.h"
#include "text/note_line.h"

namespace melody::detail {

namespace {

// Room for one more entry in a list, grown geometrically, so that the
// appends of one line cannot fail half-way.
template <typename T>
void make_room_for_one(std::vector<T>& list) {
  if (list.size() == list.capacity()) {
    list.reserve(list.empty() ? 16 : list.size() * 2);
  }
}

}  // namespace

}  // namespace melody::detail

namespace melody {

void parse_music_file(std::string path, std::vector<Note>& notes,
                      std::vector<std::int32_t>& heights, std::vector<std::int32_t>& durations) {
  std::ifstream file(path);
  if (!file.is_open()) {
    throw std::runtime_error("parse_music_file: cannot open \"" + path + "\"");
  }
  notes.clear();
  heights.clear();
  durations.clear();

  std::int64_t line_number = 0;  // 64 bits: no file is long enough to overflow it
  const bool reached_end = detail::for_each_line(file, [&](std::string_view text) {
    ++line_number;
    const detail::NoteLine line = detail::read_note_line(text);
    if (line.status == detail::LineStatus::blank) {
      return;
    }
    if (line.status != detail::LineStatus::note) {
      throw std::runtime_error(detail::note_line_message(line_number, line));
    }
    detail::make_room_for_one(notes);
    detail::make_room_for_one(heights);
    detail::make_room_for_one(durations);
    notes.push_back(line.note);
    heights.push_back(line.height);
    durations.push_back(line.duration);
  });
  if (!reached_end) {
    throw std::runtime_error("parse_music_file: I/O error reading \"" + path + "\"");
  }
}

}  // namespace melody
