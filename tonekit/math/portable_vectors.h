// The portable kernel's vector types, 128 bits wide: four floats, or two
// doubles, and the few operations that the vector extensions do not spell
// as operators.
#ifndef TONEKIT_MATH_PORTABLE_VECTORS_H
#define TONEKIT_MATH_PORTABLE_VECTORS_H

#include "math/portable_kernel.h"

#if TONEKIT_PORTABLE_KERNEL

#include <cstddef>
#include <cstdint>
#include <cstring>  // std::memcpy

namespace melody::detail::portable {

inline constexpr std::size_t lanes = 4;

using Floats = float __attribute__((vector_size(16)));
using FloatBits = std::uint32_t __attribute__((vector_size(16)));
using Int32s = std::int32_t __attribute__((vector_size(16)));
using FloatPair = float __attribute__((vector_size(8)));
using Doubles = double __attribute__((vector_size(16)));
using DoubleBits = std::uint64_t __attribute__((vector_size(16)));

// Loads and stores of any alignment.
inline Floats load(const float* from) {
  Floats v;
  std::memcpy(&v, from, sizeof v);
  return v;
}
inline void store(float* to, Floats v) { std::memcpy(to, &v, sizeof v); }
inline Doubles load(const double* from) {
  Doubles v;
  std::memcpy(&v, from, sizeof v);
  return v;
}
inline void store(double* to, Doubles v) { std::memcpy(to, &v, sizeof v); }

// Every lane set to `value`.
inline Floats splat(float value) { return Floats{value, value, value, value}; }
inline Doubles splat(double value) { return Doubles{value, value}; }

// The bit patterns of the lanes, and back (the builtin, since not every
// C++ library the kernel is built with has std::bit_cast).
inline FloatBits bits_of(Floats v) { return __builtin_bit_cast(FloatBits, v); }
inline Floats floats_of(FloatBits v) { return __builtin_bit_cast(Floats, v); }
inline DoubleBits bits_of(Doubles v) { return __builtin_bit_cast(DoubleBits, v); }
inline Doubles doubles_of(DoubleBits v) { return __builtin_bit_cast(Doubles, v); }

// Conversions, each lane rounded as a scalar conversion is: the low and the
// high two floats to doubles, two pairs of doubles to four floats, and
// integers to floats.
inline Doubles widen_low(Floats v) {
  return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1), Doubles);
}
inline Doubles widen_high(Floats v) {
  return __builtin_convertvector(__builtin_shufflevector(v, v, 2, 3), Doubles);
}
inline Floats narrow(Doubles low, Doubles high) {
  return __builtin_shufflevector(__builtin_convertvector(low, FloatPair),
                                 __builtin_convertvector(high, FloatPair), 0, 1, 2, 3);
}
inline Floats to_floats(Int32s v) { return __builtin_convertvector(v, Floats); }

// A bit per lane where a comparison's lane (all ones or all zeros) is set,
// for four lanes and for two.
template <typename Mask>
inline unsigned lane_bits4(Mask mask) {
  return (mask[0] != 0 ? 1U : 0U) | (mask[1] != 0 ? 2U : 0U) | (mask[2] != 0 ? 4U : 0U) |
         (mask[3] != 0 ? 8U : 0U);
}
template <typename Mask>
inline unsigned lane_bits2(Mask mask) {
  return (mask[0] != 0 ? 1U : 0U) | (mask[1] != 0 ? 2U : 0U);
}

}  // namespace melody::detail::portable

#endif  // TONEKIT_PORTABLE_KERNEL

#endif  // TONEKIT_MATH_PORTABLE_VECTORS_H
