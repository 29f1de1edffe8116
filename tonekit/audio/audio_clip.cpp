/*
 * Fills a clip's channels from a list of buffers, each cut to the length of the first, after one
 * shared check that runs before anything is changed.
 */
#include "audio/audio_clip.h"

#include <algorithm>

namespace melody::detail {

namespace {

// Entries that can become channels: at least one, none shorter than the first.
bool assignable(const std::vector<SampleBuffer>& entries) {
  // Must come first, since front() on an empty list is undefined.
  if (entries.empty()) {
    return false;
  }
  const std::size_t length = entries.front().size();
  return std::all_of(entries.begin(), entries.end(),
                     [length](const SampleBuffer& entry) { return entry.size() >= length; });
}

}  // namespace

bool assign_channels(AudioClip& clip, const std::vector<SampleBuffer>& entries) {
  if (!assignable(entries)) {
    return false;
  }
  const std::size_t length = entries.front().size();
  clip.channels.resize(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const auto first = entries[k].begin();
    // The check guarantees that this range lies within the entry.
    clip.channels[k].assign(first, first + static_cast<std::ptrdiff_t>(length));
  }
  return true;
}

bool assign_channels(AudioClip& clip, std::vector<SampleBuffer>&& entries) {
  // Refusing before the resizes leaves the caller's list intact too.
  if (!assignable(entries)) {
    return false;
  }
  const std::size_t length = entries.front().size();
  for (SampleBuffer& entry : entries) {
    entry.resize(length);  // only ever shortens, so nothing is allocated
  }
  clip.channels = std::move(entries);
  return true;
}

}  // namespace melody::detail
