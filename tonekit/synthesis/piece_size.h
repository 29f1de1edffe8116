// How many samples a piece of a long note holds, a task each.
#ifndef TONEKIT_SYNTHESIS_PIECE_SIZE_H
#define TONEKIT_SYNTHESIS_PIECE_SIZE_H

#include <algorithm>
#include <cstdint>

namespace melody::detail {

// 2^18 samples (about 5.9 s) up to 8 partials, fewer above, down to 2^12 at
// 512: a piece is then about as much work at any number of partials (2^21
// partial samples), and a render asked to stop ends within about one
// piece whatever its settings. The samples are the same for any piece.
constexpr std::int64_t piece_samples(std::int32_t harmonics) {
  constexpr std::int64_t partial_samples = std::int64_t{1} << 21;
  constexpr std::int64_t fewest = std::int64_t{1} << 12;
  return std::max(fewest, partial_samples / std::max<std::int64_t>(harmonics, 8));
}

static_assert(piece_samples(1) == std::int64_t{1} << 18 && piece_samples(8) == std::int64_t{1}
                                                                                   << 18);
static_assert(piece_samples(512) == std::int64_t{1} << 12);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_PIECE_SIZE_H
