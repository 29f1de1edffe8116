/*
 * Reads a score from a text file into three parallel lists, where one index describes the same
 * note in each. Every line is parsed on its own: blank lines are skipped but still counted, and
 * the first bad line ends the read with an exception giving its number and cause.
 */
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "line_source.h"
#include "melody.h"
#include "note_line.h"

namespace melody {

namespace {

std::string line_error_message(std::int64_t line_number, const NoteLine& line) {
  const std::string prefix = "Line " + std::to_string(line_number);
  switch (line.status) {
    case LineStatus::bad_fields:
      return prefix + ": expected \"<note> <height> <duration>\", got: \"" +
             std::string(line.cut_line) + "\"";
    case LineStatus::height_out_of_range:
      return prefix + ": height " + std::to_string(line.height) + " out of range [0, 8]";
    case LineStatus::duration_not_positive:
      return prefix + ": duration must be positive, got " + std::to_string(line.duration);
    default:
      return prefix + ": unknown note \"" + std::string(line.word) + "\"";
  }
}

// Room for one more entry in a list, grown geometrically, so that the
// appends of one line cannot fail half-way.
template <typename T>
void make_room_for_one(std::vector<T>& list) {
  if (list.size() == list.capacity()) {
    // A list with no capacity gets 16 slots and a full list of 16 gets 32, so reallocations stay
    // rare.
    list.reserve(list.empty() ? 16 : list.size() * 2);
  }
}

}  // namespace

void parse_music_file(std::string path, std::vector<Note>& notes,
                      std::vector<std::int32_t>& heights, std::vector<std::int32_t>& durations) {
  std::ifstream file(path);
  if (!file.is_open()) {
    throw std::runtime_error("parse_music_file: cannot open \"" + path + "\"");
  }
  // Clearing waits until the file is open, so a failed open leaves the caller's lists untouched. A
  // later failure leaves the notes read before it.
  notes.clear();
  heights.clear();
  durations.clear();

  std::int64_t line_number = 0;  // 64 bits: no file is long enough to overflow it
  const bool reached_end = for_each_line(file, [&](std::string_view text) {
    ++line_number;
    const NoteLine line = read_note_line(text);
    if (line.status == LineStatus::blank) {
      return;
    }
    if (line.status != LineStatus::note) {
      throw std::runtime_error(line_error_message(line_number, line));
    }
    // Reserving in all three before the first append keeps their lengths equal if an allocation
    // throws.
    make_room_for_one(notes);
    make_room_for_one(heights);
    make_room_for_one(durations);
    notes.push_back(line.note);
    heights.push_back(line.height);
    durations.push_back(line.duration);
  });
  if (!reached_end) {
    throw std::runtime_error("parse_music_file: I/O error reading \"" + path + "\"");
  }
}

}  // namespace melody
