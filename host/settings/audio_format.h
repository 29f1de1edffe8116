// The formats an output may take: the container and how it stores each
// sample, as every host names them.
#ifndef MELODY_HOST_SETTINGS_AUDIO_FORMAT_H
#define MELODY_HOST_SETTINGS_AUDIO_FORMAT_H

#include <optional>
#include <string_view>

#include "melody.h"  // SampleFormat

namespace melody::host {

enum class AudioContainer { wav, flac };

struct AudioFormat {
  AudioContainer container = AudioContainer::wav;
  SampleFormat samples = SampleFormat::s16;
  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

inline constexpr std::string_view container_name(AudioContainer container) {
  return container == AudioContainer::wav ? "wav" : "flac";
}

inline constexpr std::string_view sample_format_name(SampleFormat format) {
  return format == SampleFormat::s16 ? "s16" : format == SampleFormat::s24 ? "s24" : "f32";
}

inline std::optional<AudioContainer> container_named(std::string_view name) {
  for (const AudioContainer container : {AudioContainer::wav, AudioContainer::flac}) {
    if (name == container_name(container)) {
      return container;
    }
  }
  return std::nullopt;
}

inline std::optional<SampleFormat> sample_format_named(std::string_view name) {
  for (const SampleFormat format : {SampleFormat::s16, SampleFormat::s24, SampleFormat::f32}) {
    if (name == sample_format_name(format)) {
      return format;
    }
  }
  return std::nullopt;
}

// The extension of a file in `container`, with its dot.
inline constexpr std::string_view container_extension(AudioContainer container) {
  return container == AudioContainer::wav ? ".wav" : ".flac";
}

}  // namespace melody::host

#endif  // MELODY_HOST_SETTINGS_AUDIO_FORMAT_H
