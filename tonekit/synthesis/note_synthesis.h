// One note rendered: the sample count, then the partials with the peak
// taken in the last one's pass, the normalisation and the fade in one pass,
// on one kernel.
#ifndef TONEKIT_SYNTHESIS_NOTE_SYNTHESIS_H
#define TONEKIT_SYNTHESIS_NOTE_SYNTHESIS_H

#include <cstdint>

#include "melody.h"
#include "synthesis/kernel.h"
#include "synthesis/sample_rate.h"

namespace melody::detail {

// create_note's samples for a note of `sample_count` samples: the partials,
// normalisation and fade it renders for a duration of that count. The
// note is C..B and the count at least 0; callers check both. The first
// form chooses the fastest kernel this processor runs, once for the whole
// note; the second renders on the kernel given.
SampleBuffer render_note_samples(Note note, std::uint8_t height, std::int32_t sample_count,
                                 std::int32_t harmonics);
SampleBuffer render_note_samples(Note note, std::uint8_t height, std::int32_t sample_count,
                                 std::int32_t harmonics, Kernel kernel);
// The same at another rate: the phases divided by rate.hz and a fade of
// rate.fade_length samples.
SampleBuffer render_note_samples(Note note, std::uint8_t height, std::int32_t sample_count,
                                 std::int32_t harmonics, Kernel kernel, const RateParameters& rate);
// The same for a placed note's shape: its note, height and bend, and
// `length` samples (at most a WAV file's, which callers check).
SampleBuffer render_note_samples(const PlacedNote& shape, std::int32_t harmonics, Kernel kernel,
                                 const RateParameters& rate);

// Linear fade over the last `length` samples (220 at 44100), ending at
// 1/length of the level. A shorter note gets the tail of the same fade.
void fade_out(SampleBuffer& samples, std::int32_t length = fade_length);

// The fade of a note of `count` samples on its samples [from, to), which
// `samples` holds from sample `from` on: a long note in pieces.
void fade_out(float* samples, std::int64_t count, std::int64_t from, std::int64_t to,
              std::int32_t length);

// normalise() then fade_out() in one pass, each sample's operations the
// same and in the same order: the samples before the fade divided on the
// kernel, each faded one divided and then scaled.
void normalise_and_fade_out(SampleBuffer& samples, float peak, Kernel kernel,
                            std::int32_t length = fade_length);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_NOTE_SYNTHESIS_H
