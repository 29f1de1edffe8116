#include "synthesis/buffer_assembly.h"

#include <algorithm>
#include <stdexcept>

#include "melody.h"

namespace melody::detail {

namespace {

void require_room(const SampleBuffer& target, std::size_t extra) {
  if (!fits_after(target.size(), extra, target.max_size())) {
    throw std::length_error("vector too long");
  }
}

}  // namespace

}  // namespace melody::detail

namespace melody {

void append_note(SampleBuffer& target, Note note, std::uint8_t height, float duration,
                 std::int32_t harmonics) {
  const SampleBuffer note_samples = create_note(note, height, duration, harmonics);
  concatenate_sounds(target, note_samples);
}

void concatenate_sounds(SampleBuffer& target, const SampleBuffer& source) {
  if (source.empty()) {
    return;
  }
  const std::size_t extra = source.size();
  detail::require_room(target, extra);
  if (&source == &target) {
    // Growing first may move the storage, so copy from the grown buffer's
    // own first half; resize grows geometrically and is all-or-nothing.
    target.resize(extra * 2);
    std::copy_n(target.begin(), extra, target.begin() + static_cast<std::ptrdiff_t>(extra));
    return;
  }
  target.insert(target.end(), source.begin(), source.end());
}

}  // namespace melody
