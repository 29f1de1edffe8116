/*
 * Fills a clip's channels from separate sample buffers, and saves a clip as WAV by encoding the
 * whole file in memory before anything is written to the path.
 */
#include "audio_clip.h"

#include <algorithm>

#include "file_writer.h"
#include "wav_encoder.h"

namespace melody {

bool assign_channels(AudioClip& clip, const std::vector<SampleBuffer>& entries) {
  if (entries.empty()) {
    return false;
  }
  // The first entry sets the length: buffers of 5, 7 and 5 samples give three channels of 5, while
  // 5 and 4 are refused before the clip changes.
  const std::size_t length = entries.front().size();
  const bool all_long_enough = std::all_of(
      entries.begin(), entries.end(),
      [length](const SampleBuffer& entry) { return entry.size() >= length; });
  if (!all_long_enough) {
    return false;
  }
  clip.channels.resize(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const auto first = entries[k].begin();
    clip.channels[k].assign(first, first + static_cast<std::ptrdiff_t>(length));
  }
  return true;
}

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

}  // namespace melody
