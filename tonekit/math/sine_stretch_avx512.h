// The vector sine over a stretch of up to 1024 lanes, sixteen at a time
// with AVX-512, in two passes: the inputs and their reduction, then the
// polynomial with the rounding test. The second pass hands each finished
// group of sixteen lanes on at once and notes the groups it could not
// finish; sine() completes those afterwards, so neither vector loop holds a
// call. The inputs come from a function of the lane, so a caller that
// computes them (the partial loop's phases) need not store them first. The
// constants stay in registers (sine_constants()): folded into the
// instructions as memory operands, their loads held the loop back as much
// as its fused multiply-adds.
#ifndef TONEKIT_MATH_SINE_STRETCH_AVX512_H
#define TONEKIT_MATH_SINE_STRETCH_AVX512_H

#include "math/x86_kernels.h"

#if TONEKIT_X86_64_KERNELS

#include <cstddef>
#include <cstdint>

#include "math/sine.h"
#include "math/sine_lanes_avx512.h"
#include "math/sine_stretch_avx2.h"  // avx2::Inputs, avx2::stretch_length
#include "math/x86_intrinsics.h"

namespace melody::detail::avx512 {

using avx2::Inputs;
using avx2::stretch_length;

// Sines of `count` inputs (a multiple of 16, at most stretch_length), bit
// for bit sine()'s. load(i) gives the sixteen inputs from lane i on; it is
// called once for each group, i = 0, 16, 32 and so on in turn, so a caller
// may step its inputs along instead of forming them from i. input(i) gives
// lane i's alone, for sine(). Each group of sixteen lanes goes to
// use(i, sines) once all its lanes are right: at once where the quick try
// gave them all, otherwise after sine(input(i)) has completed the lanes it
// could not give, in `scratch` (count floats; it may be the output itself).
template <Inputs kind, typename Load, typename Input, typename Use>
TONEKIT_AVX512 inline void sine_stretch(std::size_t count, Load load, Input input, float* scratch,
                                        Use use) {
  struct UnfinishedGroup {
    std::uint16_t offset;
    std::uint16_t lanes;  // a bit per lane that needs sine()
  };
  alignas(64) double reduced[stretch_length];
  __mmask16 outside[stretch_length / 16];
  UnfinishedGroup unfinished[stretch_length / 16];
  std::size_t unfinished_count = 0;
  const SineConstants c = sine_constants();

  // The inputs are formed two groups ahead of their reduction, and kept in
  // registers until then: in one step each chain then waits only for
  // itself, where a step that reduced the inputs it had just formed would
  // hold one chain twice as long, longer than the processor's window of
  // instructions covers.
  if (count == 0) {
    return;
  }
  __m512 next = load(0);
  __m512 after = count > 16 ? load(16) : next;
  for (std::size_t i = 0; i < count; i += 16) {
    const __m512 x = next;
    next = after;
    if (i + 32 < count) {
      after = load(i + 32);
    }
    if constexpr (kind == Inputs::any) {
      outside[i / 16] = outside16(x);
    }
    const __m512d low = _mm512_cvtps_pd(_mm512_castps512_ps256(x));
    const __m512d high = _mm512_cvtps_pd(_mm512_extractf32x8_ps(x, 1));
    if constexpr (kind == Inputs::any) {
      _mm512_store_pd(reduced + i, reduce_any8(low, c));
      _mm512_store_pd(reduced + i + 8, reduce_any8(high, c));
    } else {
      _mm512_store_pd(reduced + i, reduce8(low, c));
      _mm512_store_pd(reduced + i + 8, reduce8(high, c));
    }
  }
  // Sixteen estimates rounded and tested, then handed on or noted.
  const auto finish16 = [&](std::size_t i, __m512d low, __m512d high) TONEKIT_AVX512 {
    const __m512 sines = to_floats16(low, high);
    __mmask16 lanes = undecided16(low, high, c);
    if constexpr (kind == Inputs::any) {
      lanes = _mm512_kor(lanes, outside[i / 16]);
    }
    if (lanes == 0) {
      use(i, sines);
    } else {
      _mm512_storeu_ps(scratch + i, sines);
      unfinished[unfinished_count++] = {static_cast<std::uint16_t>(i),
                                        static_cast<std::uint16_t>(lanes)};
    }
  };
  // Thirty-two lanes an iteration: four polynomials side by side.
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    __m512d r[4] = {_mm512_load_pd(reduced + i), _mm512_load_pd(reduced + i + 8),
                    _mm512_load_pd(reduced + i + 16), _mm512_load_pd(reduced + i + 24)};
    sin_polynomials8(r, c);
    finish16(i, r[0], r[1]);
    finish16(i + 16, r[2], r[3]);
  }
  if (i < count) {
    __m512d r[2] = {_mm512_load_pd(reduced + i), _mm512_load_pd(reduced + i + 8)};
    sin_polynomials8(r, c);
    finish16(i, r[0], r[1]);
  }
  for (std::size_t n = 0; n < unfinished_count; ++n) {
    const std::size_t offset = unfinished[n].offset;
    for (std::size_t lane = 0; lane < 16; ++lane) {
      if ((unfinished[n].lanes & (1U << lane)) != 0) {
        scratch[offset + lane] = sine(input(offset + lane));
      }
    }
    use(offset, _mm512_loadu_ps(scratch + offset));
  }
}

}  // namespace melody::detail::avx512

#endif  // TONEKIT_X86_64_KERNELS

#endif  // TONEKIT_MATH_SINE_STRETCH_AVX512_H
