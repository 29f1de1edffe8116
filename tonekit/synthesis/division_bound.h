// Whether a mix can come out above 1.0, decided from the notes alone.
#ifndef TONEKIT_SYNTHESIS_DIVISION_BOUND_H
#define TONEKIT_SYNTHESIS_DIVISION_BOUND_H

#include <cstdint>
#include <vector>

#include "melody.h"

namespace melody::detail {

// False when no sample of the mix of `notes` over `length` samples can
// exceed 1.0 in magnitude, so that render_score never divides it by its
// peak. Every sample of a rendered note lies in [-1, 1] or is NaN, so a
// mixed sample's magnitude is at most the sum, rounded the same way and in
// list order, of |gain| over the notes that reach it; this is that sum for
// every span of output between starts and ends, and true when one exceeds
// 1.0 (or is NaN), or when more notes sound at once than are worth summing.
bool mix_may_exceed_one(const std::vector<PlacedNote>& notes, std::int64_t length);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_DIVISION_BOUND_H
