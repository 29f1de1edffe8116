/*
 * Rejects unsupported sample rates and derives the values synthesis needs from the accepted ones.
 */
#include "synthesis/sample_rate.h"

#include <stdexcept>
#include <string>

namespace melody::detail {

void check_sample_rate(SampleRate rate, const char* function) {
  if (!is_supported_sample_rate(rate.hz)) {
    throw std::invalid_argument(std::string(function) + ": sample rate " + std::to_string(rate.hz) +
                                " is outside " + std::to_string(min_sample_rate) + " to " +
                                std::to_string(max_sample_rate));
  }
}

// Makes no check itself, so check_sample_rate() has to run first.
RateParameters rate_parameters(SampleRate rate) {
  return {static_cast<float>(rate.hz), fade_length_at(rate.hz)};
}

}  // namespace melody::detail

namespace melody {

// At 48000 the fade is (220 * 48000 + 22050) / 44100, cut to 239.
std::int32_t fade_sample_count(SampleRate rate) {
  detail::check_sample_rate(rate, "fade_sample_count");
  return detail::fade_length_at(rate.hz);
}

}  // namespace melody
