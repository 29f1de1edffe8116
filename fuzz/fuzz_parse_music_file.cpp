// Any bytes as a music file: no crash, parallel lists, valid entries on
// success, one of the known messages on failure.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_input_file.h"
#include "melody.h"

namespace {

// A text shorter than the prefix compares unequal, so no length check is needed.
bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool known_message(const std::string& message, const std::string& path) {
  if (message == "parse_music_file: cannot open \"" + path + "\"" ||
      message == "parse_music_file: I/O error reading \"" + path + "\"") {
    return true;
  }
  if (!starts_with(message, "Line ")) {
    return false;
  }
  const std::size_t colon = message.find(": ");
  if (colon == std::string::npos || colon == 5 ||
      message.find_first_not_of("0123456789", 5) != colon) {
    return false;
  }
  const std::string rest = message.substr(colon + 2);
  return starts_with(rest, "expected \"<note> <height> <duration>\", got: \"") ||
         starts_with(rest, "height ") || starts_with(rest, "duration must be positive, got ") ||
         starts_with(rest, "unknown note \"");
}

}  // namespace

// Only runtime_error is caught, so an exception of another type ends the run as a failure. The
// three lists must have equal lengths even after an error.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = melody::fuzzing::write_input(data, size);
  std::vector<melody::Note> notes;
  std::vector<std::int32_t> heights;
  std::vector<std::int32_t> durations;
  bool failed = false;
  try {
    melody::parse_music_file(path, notes, heights, durations);
  } catch (const std::runtime_error& error) {
    failed = true;
    if (!known_message(error.what(), path)) {
      std::abort();
    }
  }
  if (notes.size() != heights.size() || notes.size() != durations.size()) {
    std::abort();
  }
  // Entry values are checked only when parsing succeeded; after a failure just the lengths count.
  for (std::size_t i = 0; i < notes.size() && !failed; ++i) {
    const auto note = static_cast<std::int32_t>(notes[i]);
    if (note < 0 || note > 11 || heights[i] < 0 || heights[i] > 8 || durations[i] < 1) {
      std::abort();
    }
  }
  return 0;
}
