// Unsigned 128-bit integers from two 64-bit halves, for the sine's
// Payne-Hanek reduction: portable C++ that gives the bits unsigned __int128
// gives, on targets that lack it (32-bit ones) as on those that have it.
#ifndef TONEKIT_MATH_UINT128_H
#define TONEKIT_MATH_UINT128_H

#include <bit>      // std::countl_zero
#include <cassert>  // the shift counts, in debug builds
#include <cmath>    // std::ldexp
#include <cstdint>

namespace melody::detail {

struct Uint128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
};

constexpr bool operator==(Uint128 a, Uint128 b) { return a.high == b.high && a.low == b.low; }

// a * b, all 128 bits, from four 32 x 32 -> 64 bit products.
constexpr Uint128 multiply_64x64(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t low_word = 0xFFFFFFFFU;
  const std::uint64_t a0 = a & low_word;
  const std::uint64_t a1 = a >> 32U;
  const std::uint64_t b0 = b & low_word;
  const std::uint64_t b1 = b >> 32U;
  const std::uint64_t p00 = a0 * b0;
  const std::uint64_t p01 = a0 * b1;
  const std::uint64_t p10 = a1 * b0;
  const std::uint64_t p11 = a1 * b1;
  // Bits 32 to 95 without their carries: three terms below 2^32 each.
  const std::uint64_t middle = (p00 >> 32U) + (p01 & low_word) + (p10 & low_word);
  return {p11 + (p01 >> 32U) + (p10 >> 32U) + (middle >> 32U), (middle << 32U) | (p00 & low_word)};
}

// a * b modulo 2^128.
constexpr Uint128 multiply(std::uint64_t a, Uint128 b) {
  Uint128 product = multiply_64x64(a, b.low);
  product.high += a * b.high;
  return product;
}

// v << n modulo 2^128, for n < 128.
constexpr Uint128 shift_left(Uint128 v, unsigned n) {
  assert(n < 128);
  if (n == 0) {
    return v;
  }
  if (n >= 64) {
    return {v.low << (n - 64U), 0};
  }
  return {(v.high << n) | (v.low >> (64U - n)), v.low << n};
}

// v >> n, for n < 128.
constexpr Uint128 shift_right(Uint128 v, unsigned n) {
  assert(n < 128);
  if (n == 0) {
    return v;
  }
  if (n >= 64) {
    return {0, v.high >> (n - 64U)};
  }
  return {v.high >> n, (v.low >> n) | (v.high << (64U - n))};
}

// -v modulo 2^128.
constexpr Uint128 negate(Uint128 v) {
  const std::uint64_t low = ~v.low + 1U;
  return {~v.high + (low == 0 ? 1U : 0U), low};
}

// The bits read as a two's-complement signed number, rounded to the
// nearest double (ties to even), as the conversion of __int128 rounds.
inline double signed_to_double(Uint128 v) {
  const bool negative = (v.high >> 63U) != 0;
  const Uint128 magnitude = negative ? negate(v) : v;  // 2^127 for the most negative
  double rounded = 0.0;
  if (magnitude.high == 0) {
    rounded = static_cast<double>(magnitude.low);
  } else {
    // Keep the top 64 bits and fold every dropped bit into the lowest one:
    // that bit lies below the rounding position of a double's 53 bits, so
    // the one rounding to double below rounds as the whole number would.
    const auto dropped = 64U - static_cast<unsigned>(std::countl_zero(magnitude.high));
    const std::uint64_t dropped_mask =
        dropped == 64U ? ~std::uint64_t{0} : (std::uint64_t{1} << dropped) - 1U;
    const std::uint64_t sticky = (magnitude.low & dropped_mask) != 0 ? 1U : 0U;
    const std::uint64_t top = shift_right(magnitude, dropped).low | sticky;
    rounded = std::ldexp(static_cast<double>(top), static_cast<int>(dropped));
  }
  return negative ? -rounded : rounded;
}

}  // namespace melody::detail

#endif  // TONEKIT_MATH_UINT128_H
