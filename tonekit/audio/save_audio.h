// Saving a clip: the encoder picked by container format builds the whole
// file in memory, then the file writer writes it.
#ifndef TONEKIT_AUDIO_SAVE_AUDIO_H
#define TONEKIT_AUDIO_SAVE_AUDIO_H

#include <string>

#include "audio/audio_clip.h"

namespace melody::detail {

// Encodes the clip in `format` and writes it to `path`. False when the
// format is unknown, the encoder refuses the clip or the file cannot be
// written; no file is touched in the first two cases.
bool save_clip(const AudioClip& clip, const std::string& path, ContainerFormat format);

}  // namespace melody::detail

#endif  // TONEKIT_AUDIO_SAVE_AUDIO_H
