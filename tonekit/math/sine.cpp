// Domain: every float. Method: special values first; then, for
// 2^-100 <= |x| < 2^24, a quick try (reduction by pi in double precision,
// a minimax polynomial to r^13, error below 2^-42) whose rounding an
// integer test on its bits accepts; for the rest an accurate estimate
// (Cody-Waite or Payne-Hanek reduction by pi / 32, a table of sin(i pi / 32)
// and Taylor polynomials, error below 2^-49), rounded when that is decided
// and otherwise taken from the table of hard cases. Result: correctly
// rounded, 0 ulp of error.
#include "math/sine.h"

#include <cmath>  // std::fabs, std::fma, std::isfinite
#include <cstdint>
#include <cstring>  // std::memcpy

#include "math/cpu_features.h"
#include "math/math_constants.h"
#include "math/rounding_cases.h"
#include "math/rounding_decision.h"
#include "math/uint128.h"
#include "math/x86_kernels.h"

namespace melody::detail {

namespace {

using namespace math;

// sin(a + r) for a = i * pi / 32 (i taken mod 64) and |r| <= pi / 64 plus a
// little: Taylor polynomials to r^9 and r^8, error below 2^-60 relative.
double sin_from_table(std::uint64_t i, double r) {
  const double z = r * r;
  const double sin_tail = sin_c3 + z * (sin_c5 + z * (sin_c7 + z * sin_c9));
  const double sin_r = r + (r * z) * sin_tail;
  const double cos_r = 1.0 + z * (cos_c2 + z * (cos_c4 + z * (cos_c6 + z * cos_c8)));
  const double sin_a = sin_i_pi_over_32[i & 63U];
  const double cos_a = sin_i_pi_over_32[(i + 16U) & 63U];
  return sin_a * cos_r + cos_a * sin_r;
}

// |x| < 2^24, the accurate estimate: Cody-Waite reduction by pi / 32 in
// four parts. k * part1..3 are exact (|k| < 2^28), x - k * part1 is exact
// (Sterbenz), so r carries a relative error near 2^-52.
double sine_small_range(float x) {
  const double xd = x;
  const double shifted = xd * thirty_two_over_pi + round_shift;
  const double k = shifted - round_shift;
  const double r1 = xd - k * pi_over_32_part1;
  const double r2 = r1 - k * pi_over_32_part2;
  const double r3 = r2 - k * pi_over_32_part3;
  const double r = r3 - k * pi_over_32_part4;
  std::uint64_t shifted_bits = 0;
  std::memcpy(&shifted_bits, &shifted, sizeof shifted);
  return sin_from_table(shifted_bits, r);
}

// sin(r) for |r| <= pi / 2 plus a little: the minimax polynomial to r^13,
// error below 2^-43.7 relative, evaluated by Horner's scheme with fused
// multiply-adds, the fewest operations. The vector path evaluates exactly
// this.
double sin_odd_polynomial(double r) {
  const double z = r * r;
  double p = std::fma(z, sin_m13, sin_m11);
  p = std::fma(z, p, sin_m9);
  p = std::fma(z, p, sin_m7);
  p = std::fma(z, p, sin_m5);
  p = std::fma(z, p, sin_m3);
  return std::fma(r * z, p, r);
}

// 32-bit words of the fraction of 2/pi; words outside the table are 0.
std::uint32_t two_over_pi_word(int index) {
  if (index < 0 || index >= 8) {
    return 0;
  }
  return two_over_pi_bits[index];
}

// 128 bits of 2/pi starting at fraction bit `start` (bit 1 has weight
// 1/2; bit 0 is the integer part, which is 0).
Uint128 two_over_pi_window(int start) {
  const int offset = start - 1;  // 0-based offset into the fraction bits
  const int word = offset >= 0 ? offset / 32 : -1;
  const int shift = offset - 32 * word;
  Uint128 bits;
  for (int w = word; w < word + 4; ++w) {
    bits = shift_left(bits, 32U);
    bits.low |= two_over_pi_word(w);
  }
  if (shift != 0) {
    bits = shift_left(bits, static_cast<unsigned>(shift));
    bits.low |= two_over_pi_word(word + 4) >> static_cast<unsigned>(32 - shift);
  }
  return bits;
}

// |x| >= 2^24, finite: Payne-Hanek reduction. With x = m * 2^e, the 128
// bits of 2/pi from bit e - 1 on give x * 32/pi mod 64 as a 6.122 fixed
// point number m * window mod 2^128; the bits left out weigh below 2^-102.
double sine_large_range(float x) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  const int e = static_cast<int>((bits >> 23U) & 0xFFU) - 150;
  const std::uint64_t m = (bits & 0x7FFFFFU) | 0x800000U;
  const Uint128 product = multiply(m, two_over_pi_window(e - 1));
  std::uint64_t i = product.high >> 58U;
  // The fraction, a signed 128-bit number in [-1/2, 1/2) so that
  // |r| <= pi / 64.
  const Uint128 fraction = shift_left(product, 6U);
  if ((fraction.high >> 63U) != 0) {
    i += 1;  // fraction above 1/2: round i up and go back from there
  }
  const double r = signed_to_double(fraction) * 0x1p-128 * pi_over_32;
  const double magnitude = sin_from_table(i, r);
  return (bits >> 31U) != 0 ? -magnitude : magnitude;
}

// |x| < 2^24: x = k * pi + r with |r| <= pi / 2, and sin(x) = (-1)^k sin(r)
// = sin((-1)^k r), the polynomial being odd bit for bit. x - k * pi_high is
// exact (both are multiples of 2^-51 and the difference is below 2), so the
// one rounding of r and the part of pi that pi_low leaves out
// (|k| * 2^-106 < 2^-83) are all the reduction adds to the polynomial's
// error; see quick_error for the bound.
inline double quick_estimate_body(float x) {
  const double xd = x;
  const double shifted = std::fma(xd, inverse_pi, round_shift);
  const double k = shifted - round_shift;
  const double r = std::fma(-k, pi_low, std::fma(-k, pi_high, xd));
  std::uint64_t shifted_bits = 0;
  std::memcpy(&shifted_bits, &shifted, sizeof shifted);
  return sin_odd_polynomial((shifted_bits & 1U) != 0 ? -r : r);
}

#if TONEKIT_X86_64_KERNELS
// std::fma is a library call where the compiler may not assume the
// instruction; this copy, for processors that have it, inlines it. Both
// copies give the same results.
MELODY_FMA double quick_estimate_with_fma_instruction(float x) { return quick_estimate_body(x); }
#endif

}  // namespace

double sine_quick_estimate(float x) {
#if TONEKIT_X86_64_KERNELS
  if (cpu_has_fma()) {
    return quick_estimate_with_fma_instruction(x);
  }
#endif
  return portable_sine_quick_estimate(x);
}

double portable_sine_quick_estimate(float x) { return quick_estimate_body(x); }

double sine_estimate(float x) {
  if (std::fabs(x) < sine_vector_range) {
    return sine_small_range(x);
  }
  return sine_large_range(x);
}

float sine(float x) {
  // Zeros keep their sign; NaN and infinities give NaN.
  if (x == 0.0F || !std::isfinite(x)) {
    return x == 0.0F ? x : x - x;
  }
  float rounded = 0.0F;
  if (in_quick_sine_range(x) && quick_rounding_is_decided(sine_quick_estimate(x), rounded)) {
    return rounded;
  }
  return round_estimate(sine_estimate(x), sine_rounding_cases, x);
}

}  // namespace melody::detail
