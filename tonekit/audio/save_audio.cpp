#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_clip.h"
#include "melody.h"

namespace melody {

void save_audio(std::string path, const SampleBuffer& samples) {
  AudioClip clip;
  std::vector<SampleBuffer> entries{samples};
  assign_channels(clip, std::move(entries));  // one entry always succeeds
  clip.sample_rate = 44100;
  clip.bit_depth = 16;
  if (!save_clip(clip, path, ContainerFormat::wav)) {
    throw std::runtime_error("save_audio: failed to write \"" + path + "\"");
  }
}

}  // namespace melody
