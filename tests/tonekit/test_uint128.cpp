/*
 * Checks portable 128-bit arithmetic bit for bit against the compiler's own unsigned __int128
 * where the target has it; elsewhere a single skipped test stands in. Operands come from a shared
 * table of 64-bit halves, paired into full values, run through both implementations and brought to
 * the native type for comparison.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "math/uint128.h"

namespace melody::detail {
namespace {

#if defined(__SIZEOF_INT128__)

__extension__ using native_uint128 = unsigned __int128;
__extension__ using native_int128 = __int128;

// The high half is widened before the shift, since shifting a 64-bit value by 64 is undefined.
native_uint128 native(Uint128 v) { return (native_uint128{v.high} << 64U) | v.low; }

Uint128 portable(native_uint128 v) {
  return {static_cast<std::uint64_t>(v >> 64U), static_cast<std::uint64_t>(v)};
}

// Halves at the edges of carries and of the conversion's rounding.
const std::vector<std::uint64_t> edge_halves = {
    0,
    1,
    2,
    0x7FFFFFFF,
    0x80000000,
    0xFFFFFFFF,
    0x100000000,
    0x1FFFFFFFFFFFFF,  // 2^53 - 1
    0x20000000000001,  // 2^53 + 1
    0x30000000000000,
    0x8000000000000400,  // a double's tie below 2^64
    0x7FFFFFFFFFFFFFFF,
    0x8000000000000000,
    0xFFFFFFFF00000000,
    0xFFFFFFFFFFFFFBFF,
    0xFFFFFFFFFFFFFFFF,
    0xA2F9836E4E441529,  // bits of 2/pi
    0x123456789ABCDEF0,
};

// Pairs each half with each half, itself included: 18 halves give 324 values.
std::vector<Uint128> edge_values() {
  std::vector<Uint128> values;
  for (const std::uint64_t high : edge_halves) {
    for (const std::uint64_t low : edge_halves) {
      values.push_back({high, low});
    }
  }
  return values;
}

TEST(Uint128, MultiplyGivesTheNativeProduct) {
  for (const std::uint64_t a : edge_halves) {
    for (const std::uint64_t b : edge_halves) {
      EXPECT_EQ(native(multiply_64x64(a, b)), native_uint128{a} * b) << a << " * " << b;
    }
    // A 64 by 128 bit product is compared modulo 2^128, as the native multiplication drops the
    // higher bits.
    for (const Uint128 b : edge_values()) {
      EXPECT_EQ(native(multiply(a, b)), native_uint128{a} * native(b)) << a;
    }
  }
}

TEST(Uint128, ShiftsAndNegationGiveTheNativeBits) {
  for (const Uint128 v : edge_values()) {
    // Counts stay below 128, where the native shift is defined; 63, 64 and 65 straddle the step
    // from one half to the other.
    for (const unsigned n : {0U, 1U, 6U, 31U, 32U, 63U, 64U, 65U, 122U, 127U}) {
      EXPECT_EQ(native(shift_left(v, n)), native(v) << n) << n;
      EXPECT_EQ(native(shift_right(v, n)), native(v) >> n) << n;
    }
    EXPECT_EQ(native(negate(v)), native_uint128{0} - native(v));
  }
}

TEST(Uint128, SignedConversionRoundsAsTheNativeOne) {
  std::vector<Uint128> values = edge_values();
  // Ties and near-ties of the 53-bit rounding at every position, both signs.
  for (unsigned shift = 0; shift <= 74; ++shift) {
    for (const std::uint64_t m : {0x20000000000001ULL, 0x20000000000003ULL, 0x3FFFFFFFFFFFFFULL}) {
      const native_uint128 tie = (native_uint128{m} << 1U | 1U) << shift;
      for (const native_uint128 v : {tie, tie - 1, tie + 1, native_uint128{0} - tie}) {
        values.push_back(portable(v));
      }
    }
  }
  for (const Uint128 v : values) {
    const double ours = signed_to_double(v);
    // The signed cast comes before the conversion: all ones in both halves must give -1.0, not
    // about 3.4e38.
    const auto expected = static_cast<double>(static_cast<native_int128>(native(v)));
    // Comparing bytes also tells 0.0 from -0.0, which == would not.
    EXPECT_EQ(std::memcmp(&ours, &expected, sizeof ours), 0)
        << std::hex << v.high << " " << v.low << ": " << ours << " vs " << expected;
  }
}

#else

TEST(Uint128, ComparedWithTheNativeTypeWhereTheCompilerHasIt) {
  GTEST_SKIP() << "no unsigned __int128 on this target";
}

#endif

}  // namespace
}  // namespace melody::detail
