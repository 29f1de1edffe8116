/*
 * Words the refusal of a setting and decides whether an audio format can be written. The text
 * always comes back to the caller, with an empty optional meaning that the format is accepted.
 */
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
  // The temporary strings live until the call returns, so the views of them stay valid. Being
  // text, they select the other overload, which keeps the wording in one place.
  return whole_number_message(what, std::to_string(low), std::to_string(high), got);
}

std::string positive_seconds_message(std::string_view what, std::string_view got) {
  std::string message(what);
  message += " needs a positive number of seconds, got ";
  message += got;
  return message;
}

std::optional<std::string> audio_format_refusal(const AudioFormat& format,
                                                std::string_view format_word,
                                                std::string_view samples_word) {
  if (format.container != AudioContainer::flac) {
    return std::nullopt;
  }
  // Tested before the sample format, so a build without libFLAC gives that reason even for f32,
  // where changing the samples would not help.
  if (!flac_built()) {
    return std::string(format_word) + " flac: this melody was built without libFLAC";
  }
  if (format.samples == SampleFormat::f32) {
    return std::string(samples_word) +
           " f32: FLAC holds integer samples; write f32 as WAV, or s16 or s24 as FLAC";
  }
  return std::nullopt;
}

bool flac_built() {
#ifdef MELODY_WITH_FLAC
  return true;
#else
  return false;
#endif
}

}  // namespace melody::host
