// The parser against a deliberately simple reader of the same file format,
// built from std::getline and classic-locale stream extraction: the same
// entries and the same message for any input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_input_file.h"
#include "melody.h"

namespace {

// What one parser produced. An empty message stands for success; after an error the lists keep the
// entries read before it.
struct Result {
  std::vector<melody::Note> notes;
  std::vector<std::int32_t> heights;
  std::vector<std::int32_t> durations;
  std::string message;
};

// The row index is the value of the note, so the order of the table matters. Spellings must match
// exactly, case included, and -1 means unknown.
int reference_note(const std::string& word) {
  static const char* const names[][2] = {
      {"C", nullptr}, {"C#", "Db"},   {"D", nullptr}, {"D#", "Eb"},   {"E", "Fb"},  {"F", nullptr},
      {"F#", "Gb"},   {"G", nullptr}, {"G#", "Ab"},   {"A", nullptr}, {"A#", "Bb"}, {"B", "Cb"}};
  for (int value = 0; value < 12; ++value) {
    if (word == names[value][0] || (names[value][1] != nullptr && word == names[value][1])) {
      return value;
    }
  }
  return -1;
}

// Tells a sharp from a comment by position: a '#' right after the first visible character belongs
// to the note name. For "F# 3 2 # sharp" the search starts at index 2 and cuts at 7, leaving "F# 3
// 2 ". A line whose first visible character is '#' is cut there.
std::string cut_comment(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t\n\v\f\r");
  std::size_t from = 0;
  if (first != std::string::npos && line[first] != '#' && first + 1 < line.size() &&
      line[first + 1] == '#') {
    from = first + 2;
  }
  const std::size_t hash = line.find('#', from);
  return hash == std::string::npos ? line : line.substr(0, hash);
}

Result reference_parse(const std::string& path) {
  Result result;
  std::ifstream file(path);
  if (!file) {
    result.message = "parse_music_file: cannot open \"" + path + "\"";
    return result;
  }
  long long number = 0;
  std::string line;
  while (std::getline(file, line)) {
    // Skipped lines count as well, so the number in a message is the line's place in the file.
    ++number;
    const std::string cut = cut_comment(line);
    // This set leaves out \v and \f, so a line of only those is not blank: it goes on to the
    // extraction, finds no word and is reported as malformed.
    if (cut.find_first_not_of(" \t\r\n") == std::string::npos) {
      continue;
    }
    std::istringstream fields(cut);
    // Keeps the number format independent of the global locale.
    fields.imbue(std::locale::classic());
    std::string word;
    std::int32_t height = 0;
    std::int32_t duration = 0;
    const std::string prefix = "Line " + std::to_string(number) + ": ";
    // A number too large for 32 bits fails the extraction and gets this message, not the range
    // message. Text after the third field is never looked at, so "C 4 1 x" is accepted.
    if (!(fields >> word >> height >> duration)) {
      result.message = prefix + "expected \"<note> <height> <duration>\", got: \"" + cut + "\"";
      return result;
    }
    // The order of the checks decides which message a line with several errors gets: "H 9 0" is
    // reported for its height, not for its duration or note.
    if (height < 0 || height > 8) {
      result.message = prefix + "height " + std::to_string(height) + " out of range [0, 8]";
      return result;
    }
    if (duration < 1) {
      result.message = prefix + "duration must be positive, got " + std::to_string(duration);
      return result;
    }
    const int note = reference_note(word);
    if (note < 0) {
      result.message = prefix + "unknown note \"" + word + "\"";
      return result;
    }
    result.notes.push_back(static_cast<melody::Note>(note));
    result.heights.push_back(height);
    result.durations.push_back(duration);
  }
  // getline also ends the loop on a read error, and then the end-of-file flag is not set.
  if (!file.eof()) {
    result.message = "parse_music_file: I/O error reading \"" + path + "\"";
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = melody::fuzzing::write_input(data, size);
  Result library;
  try {
    // The lists are compared after a failure too, so the library must leave in them exactly the
    // entries before the bad line.
    melody::parse_music_file(path, library.notes, library.heights, library.durations);
  } catch (const std::runtime_error& error) {
    library.message = error.what();
  }
  const Result reference = reference_parse(path);
  // what() ends at a NUL byte, so compare the reference the same way.
  const bool same = library.notes == reference.notes && library.heights == reference.heights &&
                    library.durations == reference.durations &&
                    library.message == std::string(reference.message.c_str());
  if (!same) {
    std::fprintf(stderr, "library: \"%s\" (%zu entries)\nreference: \"%s\" (%zu entries)\n",
                 library.message.c_str(), library.notes.size(), reference.message.c_str(),
                 reference.notes.size());
    std::abort();
  }
  return 0;
}
