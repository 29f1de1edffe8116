#include "words/range_words.h"

namespace melody::host {

std::string whole_number_message(std::string_view what, std::string_view low, std::string_view high,
                                 std::string_view got) {
  std::string message(what);
  message += " needs a whole number from ";
  message += low;
  message += " to ";
  message += high;
  message += ", got ";
  message += got;
  return message;
}

std::string whole_number_message(std::string_view what, std::int64_t low, std::int64_t high,
                                 std::string_view got) {
  return whole_number_message(what, std::to_string(low), std::to_string(high), got);
}

std::string positive_seconds_message(std::string_view what, std::string_view got) {
  std::string message(what);
  message += " needs a positive number of seconds, got ";
  message += got;
  return message;
}

}  // namespace melody::host
