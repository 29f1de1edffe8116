// Any float samples, NaN and infinities included: the size check passes,
// the file is 44 + 2N bytes and each value follows clamp, scale, truncate.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/audio_clip.h"
#include "audio/wav_encoder.h"

namespace {

std::int32_t expected_pcm(float x) {
  if (std::isnan(x)) {
    return 0;
  }
  if (x >= 1.0F) {
    return 32767;
  }
  if (x <= -1.0F) {
    return -32767;
  }
  return static_cast<std::int32_t>(std::trunc(x * 32767.0F));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  melody::detail::AudioClip clip;
  melody::SampleBuffer& samples = clip.channels.front();
  samples.resize(size / sizeof(float));
  if (!samples.empty()) {
    std::memcpy(samples.data(), data, samples.size() * sizeof(float));
  }
  melody::detail::ByteList bytes;
  if (!melody::detail::encode_wav(clip, bytes) || bytes.size() != 44 + 2 * samples.size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto value = static_cast<std::int16_t>(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8);
    if (value != expected_pcm(samples[i])) {
      std::abort();
    }
  }
  return 0;
}
