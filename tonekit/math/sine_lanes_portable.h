// The scalar sine's quick first try on two double lanes in the portable
// vector types. Where the target's fused multiply-add is an instruction, the same
// IEEE operations in the same order as sine_quick_estimate(), so every lane
// it decides matches sine() bit for bit. Elsewhere a quick try without
// fused multiply-adds: a three-part reduction and the same polynomial by
// multiplications and additions, whose error (below 2^-43.5, measured by
// tools/check_vector_sine against the accurate estimate on every input of
// its range) also lies within quick_error, so the same rounding test
// decides the same floats. From 2^24 on, where sine() takes its accurate
// path, a wide reduction (below) whose estimate lies within the same bound
// gives the correctly rounded sine that sine() gives. The lanes it cannot
// decide (|x| outside 2^-100 .. 2^44, zeros, NaN, infinities, undecided
// roundings) are left to sine().
#ifndef TONEKIT_MATH_SINE_LANES_PORTABLE_H
#define TONEKIT_MATH_SINE_LANES_PORTABLE_H

#include "math/portable_kernel.h"

#if TONEKIT_PORTABLE_KERNEL

#include <cstdint>

#include "math/math_constants.h"
#include "math/portable_vectors.h"
#include "math/rounding_decision.h"
#include "math/sine.h"

namespace melody::detail::portable {

// Which quick try: the scalar one's fused operations, or plain ones.
enum class Fused : bool { no, yes };
inline constexpr Fused target_fused = TONEKIT_PORTABLE_FUSED ? Fused::yes : Fused::no;

// fma(a, b, c) in each lane, rounded once; one instruction a lane pair
// where the target has it.
inline Doubles fused_multiply_add(Doubles a, Doubles b, Doubles c) {
  return Doubles{__builtin_fma(a[0], b[0], c[0]), __builtin_fma(a[1], b[1], c[1])};
}

// a * b + c, fused or as a rounded product and a rounded sum.
template <Fused fused>
inline Doubles multiply_add(Doubles a, Doubles b, Doubles c) {
  if constexpr (fused == Fused::yes) {
    return fused_multiply_add(a, b, c);
  } else {
    return a * b + c;
  }
}

// The reduction: x = k pi + r, |r| <= pi / 2 plus a little, and the result
// (-1)^k r. Fused, sine_quick_estimate()'s operations. Plain: k from a
// rounded product (it may then differ by one where x / pi lies within a
// rounding of a half, which leaves |r| near pi / 2 either way), and
// Cody-Waite in three parts: k * pi_part1 and k * pi_part2 are exact
// (|k| < 2^23), x - k * pi_part1 is exact (both are multiples of 2^-28 for
// |x| >= 1, and k = 0 below), so two roundings of r and one of
// k * pi_part3 (below 2^-37) are all it adds, against |r| > 2^-30.
template <Fused fused>
inline Doubles reduce(Doubles x) {
  using namespace math;
  const Doubles shift = splat(round_shift);
  const Doubles shifted = multiply_add<fused>(x, splat(inverse_pi), shift);
  const Doubles k = shifted - shift;
  Doubles r;
  if constexpr (fused == Fused::yes) {
    r = fused_multiply_add(-k, splat(pi_low), fused_multiply_add(-k, splat(pi_high), x));
  } else {
    const Doubles exact = x - k * splat(pi_part1);
    const Doubles middle = exact - k * splat(pi_part2);
    r = middle - k * splat(pi_part3);
  }
  // (-1)^k: the parity of k, moved to the sign bit.
  return doubles_of(bits_of(r) ^ (bits_of(shifted) << 63U));
}

// The wide reduction, for 2^24 <= |x| < 2^44, where |k| < 2^43; (-1)^k r.
// Fused, the AVX2 and AVX-512 kernels' operations: x - k * pi_high is exact
// (a multiple of 2^-51 below 2), and pi_low and pi_tail take one fused
// multiply-add each. Plain: Cody-Waite in four parts, k split into kh, a
// multiple of 2^21, and |kl| <= 2^20, so that kh and kl times each part of
// 30 bits are exact. The differences stay exact while they shrink (a
// multiple of 2^-7 below 2^22, of 2^-28 below 2^14, of 2^-37 below 4), and
// each later one is exact wherever it is small against r, so the roundings
// add a few 2^-53 of r; k * pi_wide_part4 (below 2^-47) is rounded once.
template <Fused fused>
inline Doubles reduce_wide(Doubles x) {
  using namespace math;
  const Doubles shift = splat(round_shift);
  const Doubles shifted = multiply_add<fused>(x, splat(inverse_pi), shift);
  const Doubles k = shifted - shift;
  Doubles r;
  if constexpr (fused == Fused::yes) {
    const Doubles exact = fused_multiply_add(-k, splat(pi_high), x);
    r = fused_multiply_add(-k, splat(pi_tail), fused_multiply_add(-k, splat(pi_low), exact));
  } else {
    const Doubles split = splat(wide_split_shift);
    const Doubles k_high = (k + split) - split;
    const Doubles k_low = k - k_high;
    r = x - k_high * splat(pi_part1);
    r = r - k_low * splat(pi_part1);
    r = r - k_high * splat(pi_part2);
    r = r - k_low * splat(pi_part2);
    r = r - k_high * splat(pi_wide_part3);
    r = r - k_low * splat(pi_wide_part3);
    r = r - k * splat(pi_wide_part4);
  }
  return doubles_of(bits_of(r) ^ (bits_of(shifted) << 63U));
}

// reduce() where |x| < 2^24 and reduce_wide() from there on; the wide
// reduction only for the pairs that hold such lanes.
template <Fused fused>
inline Doubles reduce_any(Doubles x) {
  const Doubles r = reduce<fused>(x);
  constexpr std::uint64_t magnitude_bits = 0x7FFFFFFFFFFFFFFFU;
  const auto wide = (bits_of(x) & magnitude_bits) >=
                    __builtin_bit_cast(std::uint64_t, static_cast<double>(sine_vector_range));
  if (lane_bits2(wide) == 0) {
    return r;
  }
  const DoubleBits chosen = __builtin_bit_cast(DoubleBits, wide);
  return doubles_of((bits_of(reduce_wide<fused>(x)) & chosen) | (bits_of(r) & ~chosen));
}

// The polynomial of sine_quick_estimate(), by Horner's scheme.
template <Fused fused>
inline Doubles sin_polynomial(Doubles r) {
  using namespace math;
  const Doubles z = r * r;
  Doubles p = multiply_add<fused>(z, splat(sin_m13), splat(sin_m11));
  p = multiply_add<fused>(z, p, splat(sin_m9));
  p = multiply_add<fused>(z, p, splat(sin_m7));
  p = multiply_add<fused>(z, p, splat(sin_m5));
  p = multiply_add<fused>(z, p, splat(sin_m3));
  return multiply_add<fused>(r * z, p, r);
}

// quick_rounding_is_decided() on two lanes: a bit per lane where the
// rounding of the estimate is not decided, that is where the dropped bits
// lie within the undecided span (the span a power of two, so no bit above
// it is set).
inline unsigned undecided(Doubles estimate) {
  const DoubleBits distance = bits_of(estimate) + quick_undecided_offset;
  return lane_bits2((distance & quick_decided_bits) == 0);
}

// Bit patterns of the quick try's range limits.
inline constexpr auto quick_sine_smallest_bits =
    __builtin_bit_cast(std::uint32_t, quick_sine_smallest);
inline constexpr auto wide_sine_range_bits = __builtin_bit_cast(std::uint32_t, wide_sine_range);

// A bit per lane where each of four inputs lies outside the vector range
// 2^-100 <= |x| < 2^44 (NaN included): one unsigned comparison of the
// magnitude's bits moved down by the bottom of the range.
inline unsigned outside(Floats x) {
  const FloatBits magnitude = bits_of(x) & 0x7FFFFFFFU;
  const FloatBits above_bottom = magnitude - quick_sine_smallest_bits;
  return lane_bits4(above_bottom >= wide_sine_range_bits - quick_sine_smallest_bits);
}

}  // namespace melody::detail::portable

#endif  // TONEKIT_PORTABLE_KERNEL

#endif  // TONEKIT_MATH_SINE_LANES_PORTABLE_H
