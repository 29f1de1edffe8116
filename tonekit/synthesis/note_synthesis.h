// One note rendered: the sample count, then the partials with the peak
// taken in the last one's pass, the normalisation and the fade in one pass,
// on one kernel.
#ifndef TONEKIT_SYNTHESIS_NOTE_SYNTHESIS_H
#define TONEKIT_SYNTHESIS_NOTE_SYNTHESIS_H

#include <cstdint>

#include "melody.h"
#include "synthesis/kernel.h"

namespace melody::detail {

inline constexpr std::int32_t fade_length = 220;

// create_note's samples for a note of `sample_count` samples: the partials,
// normalisation and fade it renders for a duration of that count. The
// note is C..B and the count at least 0; callers check both. The first
// form chooses the fastest kernel this processor runs, once for the whole
// note; the second renders on the kernel given.
SampleBuffer render_note_samples(Note note, std::uint8_t height, std::int32_t sample_count,
                                 std::int32_t harmonics);
SampleBuffer render_note_samples(Note note, std::uint8_t height, std::int32_t sample_count,
                                 std::int32_t harmonics, Kernel kernel);

// Linear fade over the last 220 samples, ending at 1/220 of the level. A
// shorter note gets the tail of the same fade.
void fade_out(SampleBuffer& samples);

// The fade of a note of `count` samples on its samples [from, to), which
// `samples` holds from sample `from` on: a long note in pieces.
void fade_out(float* samples, std::int64_t count, std::int64_t from, std::int64_t to);

// normalise() then fade_out() in one pass, each sample's operations the
// same and in the same order: the samples before the fade divided on the
// kernel, each faded one divided and then scaled.
void normalise_and_fade_out(SampleBuffer& samples, float peak, Kernel kernel);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_NOTE_SYNTHESIS_H
