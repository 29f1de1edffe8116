#include "input/audio_format.h"

#include <cstddef>

namespace melody::host {

std::optional<std::string> audio_format(std::string_view head) {
  const auto starts = [&](std::size_t at, std::string_view tag) {
    return head.size() >= at + tag.size() && head.substr(at, tag.size()) == tag;
  };
  if (starts(0, "RIFF") && starts(8, "WAVE")) {
    return "WAV";
  }
  if (starts(0, "fLaC")) {
    return "FLAC";
  }
  if (starts(0, "OggS")) {
    return "Ogg";
  }
  if (starts(0, "ID3")) {
    return "MP3";
  }
  // An MPEG audio frame header: 11 sync bits, then a version, a layer, a
  // bit rate and a sample rate that are not the reserved values.
  if (head.size() >= 3) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(head[at]); };
    const unsigned version = (byte(1) >> 3) & 3U;
    const unsigned layer = (byte(1) >> 1) & 3U;
    const unsigned bit_rate = byte(2) >> 4;
    const unsigned sample_rate = (byte(2) >> 2) & 3U;
    if (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0 && version != 1 && layer != 0 &&
        bit_rate != 15 && sample_rate != 3) {
      return layer == 1 ? "MP3" : "MPEG";
    }
  }
  return std::nullopt;
}

}  // namespace melody::host
