#include "audio/save_audio.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "audio/byte_list.h"
#include "audio/file_writer.h"
#include "audio/wav_encoder.h"
#include "melody.h"

namespace melody::detail {

bool save_clip(const AudioClip& clip, const std::string& path, ContainerFormat format) {
  if (format != ContainerFormat::wav) {
    return false;
  }
  ByteList bytes;
  if (!encode_wav(clip, bytes)) {
    return false;
  }
  return write_file_bytes(bytes, path);
}

}  // namespace melody::detail

namespace melody {

void save_audio(std::string path, const SampleBuffer& samples, const RenderSettings& settings) {
  const SampleRate rate = settings.rate;
  detail::check_wav_rate(rate, "save_audio");
  detail::AudioClip clip;
  // The one copy of the samples, which the clip then takes over (a braced
  // list would copy them once more on the way in).
  std::vector<SampleBuffer> entries;
  if (channel_count(settings) == 2) {
    if (samples.size() % 2 != 0) {
      throw std::invalid_argument("save_audio: an odd number of samples for two channels");
    }
    // The clip holds each channel apart; the encoder interleaves them again.
    const std::size_t frames = samples.size() / 2;
    entries.assign(2, SampleBuffer(frames));
    for (std::size_t i = 0; i < frames; ++i) {
      entries[0][i] = samples[2 * i];
      entries[1][i] = samples[2 * i + 1];
    }
  } else {
    entries.push_back(samples);
  }
  detail::assign_channels(clip, std::move(entries));  // entries of one length always succeed
  clip.sample_rate = static_cast<std::uint32_t>(rate.hz);
  clip.bit_depth = 16;
  if (!detail::save_clip(clip, path, detail::ContainerFormat::wav)) {
    throw std::runtime_error("save_audio: failed to write \"" + path + "\"");
  }
}

void save_audio(std::string path, const SampleBuffer& samples, SampleRate rate) {
  RenderSettings settings;
  settings.rate = rate;
  save_audio(std::move(path), samples, settings);
}

void save_audio(std::string path, const SampleBuffer& samples) {
  save_audio(std::move(path), samples, RenderSettings{});
}

}  // namespace melody
