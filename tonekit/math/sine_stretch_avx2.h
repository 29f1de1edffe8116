// The vector sine over a stretch of up to 1024 lanes, in two passes: the
// reduction, then the polynomial with the rounding test. Two short
// dependency chains keep far fewer registers in flight than one long one.
// The second pass hands each finished group of eight lanes on at once and
// notes the groups it could not finish; sine() completes those afterwards,
// so neither vector loop holds a call.
#ifndef TONEKIT_MATH_SINE_STRETCH_AVX2_H
#define TONEKIT_MATH_SINE_STRETCH_AVX2_H

#include "math/x86_kernels.h"

#if TONEKIT_X86_64_KERNELS

#include <cstddef>
#include <cstdint>

#include "math/sine.h"
#include "math/sine_lanes_avx2.h"
#include "math/x86_intrinsics.h"

namespace melody::detail::avx2 {

inline constexpr std::size_t stretch_length = 1024;

// What the caller knows of a stretch's inputs.
enum class Inputs {
  any,
  in_quick_range,  // 2^-100 <= |x| < 2^24 for all: no lane needs the range test
};

// Sines of the `count` inputs at `in` (a multiple of 8, at most
// stretch_length), bit for bit sine()'s. Each group of eight lanes goes to
// use(i, sines) once all its lanes are right: at once where the quick try
// gave them all, otherwise after sine(input(i)) has completed the lanes it
// could not give, in `scratch` (count floats; it may be the output itself).
template <Inputs kind, typename Input, typename Use>
TONEKIT_AVX2 inline void sine_stretch(const float* in, std::size_t count, Input input,
                                      float* scratch, Use use) {
  struct UnfinishedGroup {
    std::uint16_t offset;
    std::uint8_t lanes;  // a bit per lane that needs sine()
  };
  alignas(32) double reduced[stretch_length];
  UnfinishedGroup unfinished[stretch_length / 8];
  std::size_t unfinished_count = 0;

  for (std::size_t i = 0; i < count; i += 8) {
    const __m256d low = _mm256_cvtps_pd(_mm_loadu_ps(in + i));
    const __m256d high = _mm256_cvtps_pd(_mm_loadu_ps(in + i + 4));
    if constexpr (kind == Inputs::any) {
      _mm256_store_pd(reduced + i, reduce_any4(low));
      _mm256_store_pd(reduced + i + 4, reduce_any4(high));
    } else {
      _mm256_store_pd(reduced + i, reduce4(low));
      _mm256_store_pd(reduced + i + 4, reduce4(high));
    }
  }
  // The polynomial's first steps one group ahead of its last ones, so that
  // in one step each chain waits only for itself: a step that ran the
  // whole polynomial of its group would hold a chain longer than the
  // processor's window of instructions covers at the loop's rate. The last
  // step starts its own group again rather than read past the stretch.
  if (count == 0) {
    return;
  }
  PolynomialStart next_low = polynomial_start4(reduced);
  PolynomialStart next_high = polynomial_start4(reduced + 4);
  for (std::size_t i = 0; i < count; i += 8) {
    const PolynomialStart this_low = next_low;
    const PolynomialStart this_high = next_high;
    const std::size_t ahead = i + 8 < count ? i + 8 : i;
    next_low = polynomial_start4(reduced + ahead);
    next_high = polynomial_start4(reduced + ahead + 4);
    const __m256d low = polynomial_finish4(this_low);
    const __m256d high = polynomial_finish4(this_high);
    const __m256 sines = _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
    const int undecided = undecided8_shuffled(low, high);
    const int outside = kind == Inputs::any ? outside8(in + i) : 0;
    if ((undecided | outside) == 0) {
      use(i, sines);
    } else {
      _mm256_storeu_ps(scratch + i, sines);
      unfinished[unfinished_count++] = {
          static_cast<std::uint16_t>(i),
          static_cast<std::uint8_t>(in_lane_order(undecided) | outside)};
    }
  }
  for (std::size_t n = 0; n < unfinished_count; ++n) {
    const std::size_t offset = unfinished[n].offset;
    for (std::size_t lane = 0; lane < 8; ++lane) {
      if ((unfinished[n].lanes & (1U << lane)) != 0) {
        scratch[offset + lane] = sine(input(offset + lane));
      }
    }
    use(offset, _mm256_loadu_ps(scratch + offset));
  }
}

}  // namespace melody::detail::avx2

#endif  // TONEKIT_X86_64_KERNELS

#endif  // TONEKIT_MATH_SINE_STRETCH_AVX2_H
