// The vector sine over stretches of up to 1024 lanes, in two passes: the
// reduction, then the polynomial with the rounding test. Two short
// dependency chains keep far fewer registers in flight than one long one.
// The second pass hands each finished group of eight lanes to a sink and
// notes the groups it could not finish; sine() completes those afterwards,
// so neither vector loop holds a call.
#ifndef TONEKIT_SINE_STRETCH_AVX2_H
#define TONEKIT_SINE_STRETCH_AVX2_H

#if defined(__x86_64__)

#include <cstddef>
#include <cstdint>

#include "math/sine_avx2.h"

namespace melody::avx2 {

inline constexpr std::size_t stretch_length = 1024;

struct Unfinished {
  std::uint16_t offset;
  std::uint8_t lanes;  // a bit per lane that needs sine()
};

struct Stretch {
  alignas(32) double reduced[stretch_length];
  Unfinished unfinished[stretch_length / 8];
  std::size_t unfinished_count;
};

// count is a multiple of 8, at most stretch_length.
MELODY_AVX2 inline void reduce_stretch(const float* in, std::size_t count, Stretch& stretch) {
  for (std::size_t i = 0; i < count; i += 8) {
    _mm256_store_pd(stretch.reduced + i, reduce4(_mm256_cvtps_pd(_mm_loadu_ps(in + i))));
    _mm256_store_pd(stretch.reduced + i + 4, reduce4(_mm256_cvtps_pd(_mm_loadu_ps(in + i + 4))));
  }
}

// What the caller knows of a stretch's inputs.
enum class Inputs {
  any,
  in_quick_range,  // 2^-100 <= |x| < 2^24 for all: no lane needs the range test
};

// For the inputs `in` that reduce_stretch() took: calls finished(i, sines)
// for each group of eight whose lanes the quick try all gave, and
// unfinished(i, sines) for the others, whose other lanes hold no
// meaningful value.
template <Inputs kind, typename Finished, typename Unfinished_>
MELODY_AVX2 inline void polynomial_stretch(const float* in, std::size_t count, Stretch& stretch,
                                           Finished finished, Unfinished_ unfinished) {
  stretch.unfinished_count = 0;
  for (std::size_t i = 0; i < count; i += 8) {
    const __m256d low = sin_polynomial4(_mm256_load_pd(stretch.reduced + i));
    const __m256d high = sin_polynomial4(_mm256_load_pd(stretch.reduced + i + 4));
    const __m256 sines = _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
    const int lanes =
        kind == Inputs::any ? unfinished_lanes8(in + i, low, high) : undecided_lanes8(low, high);
    if (lanes == 0) {
      finished(i, sines);
    } else {
      unfinished(i, sines);
      stretch.unfinished[stretch.unfinished_count++] = {static_cast<std::uint16_t>(i),
                                                        static_cast<std::uint8_t>(lanes)};
    }
  }
}

// out[i] = sine(input(i)) for the lanes the stretch left unfinished.
template <typename Input>
inline void finish_stretch(const Stretch& stretch, Input input, float* out) {
  for (std::size_t n = 0; n < stretch.unfinished_count; ++n) {
    const std::size_t offset = stretch.unfinished[n].offset;
    for (std::size_t lane = 0; lane < 8; ++lane) {
      if ((stretch.unfinished[n].lanes & (1U << lane)) != 0) {
        out[offset + lane] = sine(input(offset + lane));
      }
    }
  }
}

}  // namespace melody::avx2

#endif  // defined(__x86_64__)

#endif  // TONEKIT_SINE_STRETCH_AVX2_H
