// The in-memory audio document that saving works on.
#ifndef TONEKIT_AUDIO_AUDIO_CLIP_H
#define TONEKIT_AUDIO_AUDIO_CLIP_H

#include <cstdint>
#include <string>
#include <vector>

#include "melody.h"

namespace melody::detail {

enum class ContainerFormat : std::int32_t {
  wav = 2,  // RIFF/WAVE with 16-bit PCM samples
};

struct AudioClip {
  // One entry per channel, all of the same length.
  std::vector<SampleBuffer> channels = std::vector<SampleBuffer>(1);
  std::string text_chunk;
  std::uint32_t sample_rate = 44100;
  std::int32_t bit_depth = 16;
  // Whether a failing encoder writes its diagnostic line to stderr.
  bool report_errors = true;
};

// Makes the clip's channels copies of the first S samples of each entry,
// S being the length of the first. False, with the clip unchanged, for an
// empty list or a later entry shorter than the first.
bool assign_channels(AudioClip& clip, const std::vector<SampleBuffer>& entries);

// The same, taking the entries' storage instead of copying it.
bool assign_channels(AudioClip& clip, std::vector<SampleBuffer>&& entries);

}  // namespace melody::detail

#endif  // TONEKIT_AUDIO_AUDIO_CLIP_H
