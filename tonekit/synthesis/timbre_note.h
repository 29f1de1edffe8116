// One note of an instrument family: its timbre's partials, normalised to
// their peak, shaped by its envelope, with the release after the note's end.
#ifndef TONEKIT_SYNTHESIS_TIMBRE_NOTE_H
#define TONEKIT_SYNTHESIS_TIMBRE_NOTE_H

#include <cstdint>

#include "melody.h"
#include "synthesis/kernel.h"
#include "synthesis/timbre_table.h"

namespace melody::detail {

// The samples a note of `held` samples sounds for in `family`'s timbre at
// `rate`: held plus the release, in samples at that rate.
std::int64_t timbre_note_length(InstrumentFamily family, std::int32_t held, SampleRate rate);

// A note of `held` samples (at least 0) at fundamental `base_hz` (the
// pitch, already bent) in `family`'s timbre, timbre_note_length() samples:
//  1. p[j] = sum over h = 1..16, in increasing h, of
//       sine(((float(j) * w) / R)) * a + p[j],  w = (base_hz * float(h)) * 2pi,
//     a = levels[h - 1] / 256, for the partials with a nonzero level and
//     base_hz * float(h) < R / 2 (a timbre is band-limited: no partial folds);
//  2. the peak of |p| over every sample (a strictly greater magnitude
//     replaces it, so NaN never does);
//  3. s[j] = (p[j] / peak) * level(j) (p[j] * level(j) if the peak is 0),
//     level(j) = held_level(j) for j < held, release_level(held_level(held),
//     j - held) after.
// The operations in that order, the same on every target. Step 1 is
// add_partial()'s loop with another amplitude and step 2 find_peak()'s, so
// they run on the kernel (the fastest this processor runs unless one is
// given), with the same bits on each; the envelope is scalar.
SampleBuffer render_timbre_note(InstrumentFamily family, float base_hz, std::int32_t held,
                                SampleRate rate);
SampleBuffer render_timbre_note(InstrumentFamily family, float base_hz, std::int32_t held,
                                SampleRate rate, Kernel kernel);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_TIMBRE_NOTE_H
