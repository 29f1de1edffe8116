// The portable vector sine over a stretch of up to 1024 lanes, in two
// passes as the AVX2 one: the reduction, then the polynomial with the
// rounding test. Each finished group of four lanes goes on at once; the
// groups with lanes it could not finish are noted, and sine() completes
// them afterwards, so neither vector loop holds a call.
#ifndef TONEKIT_MATH_SINE_STRETCH_PORTABLE_H
#define TONEKIT_MATH_SINE_STRETCH_PORTABLE_H

#include "math/portable_kernel.h"

#if TONEKIT_PORTABLE_KERNEL

#include <cstddef>
#include <cstdint>

#include "math/portable_vectors.h"
#include "math/sine.h"
#include "math/sine_lanes_portable.h"

namespace melody::detail::portable {

inline constexpr std::size_t stretch_length = 1024;

// What the caller knows of a stretch's inputs.
enum class Inputs {
  any,
  in_quick_range,  // 2^-100 <= |x| < 2^24 for all: no lane needs the range test
};

// Sines of the `count` inputs at `in` (a multiple of 4, at most
// stretch_length), bit for bit sine()'s. Each group of four lanes goes to
// use(i, sines) once all its lanes are right: at once where the quick try
// gave them all, otherwise after sine(input(i)) has completed the lanes it
// could not give, in `scratch` (count floats; it may be the output itself).
template <Fused fused, Inputs kind, typename Input, typename Use>
inline void sine_stretch(const float* in, std::size_t count, Input input, float* scratch, Use use) {
  struct UnfinishedGroup {
    std::uint16_t offset;
    std::uint8_t lanes;  // a bit per lane that needs sine()
  };
  alignas(16) double reduced[stretch_length];
  UnfinishedGroup unfinished[stretch_length / lanes];
  std::size_t unfinished_count = 0;

  for (std::size_t i = 0; i < count; i += lanes) {
    const Floats x = load(in + i);
    if constexpr (kind == Inputs::any) {
      store(reduced + i, reduce_any<fused>(widen_low(x)));
      store(reduced + i + 2, reduce_any<fused>(widen_high(x)));
    } else {
      store(reduced + i, reduce<fused>(widen_low(x)));
      store(reduced + i + 2, reduce<fused>(widen_high(x)));
    }
  }
  for (std::size_t i = 0; i < count; i += lanes) {
    const Doubles low = sin_polynomial<fused>(load(reduced + i));
    const Doubles high = sin_polynomial<fused>(load(reduced + i + 2));
    const Floats sines = narrow(low, high);
    const unsigned left = undecided(low) | (undecided(high) << 2U) |
                          (kind == Inputs::any ? outside(load(in + i)) : 0U);
    if (left == 0) {
      use(i, sines);
    } else {
      store(scratch + i, sines);
      unfinished[unfinished_count++] = {static_cast<std::uint16_t>(i),
                                        static_cast<std::uint8_t>(left)};
    }
  }
  for (std::size_t n = 0; n < unfinished_count; ++n) {
    const std::size_t offset = unfinished[n].offset;
    for (std::size_t lane = 0; lane < lanes; ++lane) {
      if ((unfinished[n].lanes & (1U << lane)) != 0) {
        scratch[offset + lane] = sine(input(offset + lane));
      }
    }
    use(offset, load(scratch + offset));
  }
}

}  // namespace melody::detail::portable

#endif  // TONEKIT_PORTABLE_KERNEL

#endif  // TONEKIT_MATH_SINE_STRETCH_PORTABLE_H
