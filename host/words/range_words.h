// The words for a setting outside its range, the same in every host: the
// program's options, the Python package's arguments and the page's fields.
// Each host names the setting its own way and shows the value it was given
// as it shows values ("2.5" quoted in the program and the page, 2.5 in
// Python).
#ifndef MELODY_HOST_WORDS_RANGE_WORDS_H
#define MELODY_HOST_WORDS_RANGE_WORDS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace melody::host {

// "<what> needs a whole number from <low> to <high>, got <got>".
std::string whole_number_message(std::string_view what, std::string_view low, std::string_view high,
                                 std::string_view got);
std::string whole_number_message(std::string_view what, std::int64_t low, std::int64_t high,
                                 std::string_view got);

// "<what> needs a positive number of seconds, got <got>".
std::string positive_seconds_message(std::string_view what, std::string_view got);

}  // namespace melody::host

#endif  // MELODY_HOST_WORDS_RANGE_WORDS_H
