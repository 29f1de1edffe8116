// The words for a setting outside its range, the same in every host: the
// program's options, the Python package's arguments and the page's fields.
// Each host names the setting its own way and shows the value it was given
// as it shows values ("2.5" quoted in the program and the page, 2.5 in
// Python).
#ifndef MELODY_HOST_WORDS_RANGE_WORDS_H
#define MELODY_HOST_WORDS_RANGE_WORDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/audio_format.h"

namespace melody::host {

// "<what> needs a whole number from <low> to <high>, got <got>".
std::string whole_number_message(std::string_view what, std::string_view low, std::string_view high,
                                 std::string_view got);
std::string whole_number_message(std::string_view what, std::int64_t low, std::int64_t high,
                                 std::string_view got);

// "<what> needs a positive number of seconds, got <got>".
std::string positive_seconds_message(std::string_view what, std::string_view got);

// Why an output cannot be written in `format`, or empty where it can:
// FLAC holds integers, not float samples, and needs melody built with
// libFLAC. `format_word` and `samples_word` are how the host names the
// two settings ("--format", "format=").
std::optional<std::string> audio_format_refusal(const AudioFormat& format,
                                                std::string_view format_word,
                                                std::string_view samples_word);

// Whether this build writes FLAC.
bool flac_built();

}  // namespace melody::host

#endif  // MELODY_HOST_WORDS_RANGE_WORDS_H
