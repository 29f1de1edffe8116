// Whether a double-precision estimate with a known error bound rounds to
// the same float as the exact value, and the table lookup for the rare
// inputs where it cannot tell. The sine and the base-2 exponential decide
// their rounding here.
#ifndef TONEKIT_MATH_ROUNDING_DECISION_H
#define TONEKIT_MATH_ROUNDING_DECISION_H

#include <cstdint>
#include <span>

namespace melody::detail {

// An input whose estimate cannot decide the rounding, with its correctly
// rounded result, both as float bit patterns.
struct RoundingCase {
  std::uint32_t input;
  std::uint32_t result;
};

// The accurate estimates' bound on their relative error (sine_estimate,
// base2_exponential_estimate).
inline constexpr double accurate_error = 0x1p-49;

// True when every value within relative_error of `estimate` rounds to the
// same float, which is then `rounded`.
bool rounding_is_decided(double estimate, double relative_error, float& rounded);

// The quick try's decision, for estimates within quick_error (relative) of
// the exact value whose float rounding is a normal number. The estimate's
// error, measured by tools/check_correct_rounding against the accurate
// estimate on every input of its range, is below 2^-43.7: the polynomial's.
// Rounding to float drops the low 29 bits of the double, and the rounding is
// decided when those bits lie at least quick_margin double ulps, which
// exceeds quick_error times the estimate, away from the halfway pattern
// 2^28. About one lane in 130000 is left undecided. Integer work only, so
// the vector path spends no floating-point throughput on it.
inline constexpr double quick_error = 0x1p-42;
inline constexpr std::int64_t quick_margin = 0x800;  // 2^11 = 2^53 * 2^-42
inline constexpr std::uint64_t dropped_bits_mask = 0x1FFFFFFF;
// The dropped bits minus the lowest undecided pattern 2^28 - quick_margin,
// modulo 2^29: the undecided patterns become 0 .. quick_undecided_span - 1,
// so one comparison tells them apart, and, the span being a power of two,
// so does a test of the bits above it.
inline constexpr std::uint64_t quick_undecided_offset = 0x10000000 + quick_margin;
inline constexpr std::int64_t quick_undecided_span = 2 * quick_margin;
inline constexpr std::uint64_t quick_decided_bits =
    dropped_bits_mask & ~static_cast<std::uint64_t>(quick_undecided_span - 1);  // 0x1FFFF000
static_assert((quick_undecided_span & (quick_undecided_span - 1)) == 0);
constexpr std::int64_t quick_distance_from_undecided(std::uint64_t estimate_bits) {
  return static_cast<std::int64_t>((estimate_bits + quick_undecided_offset) & dropped_bits_mask);
}
bool quick_rounding_is_decided(double estimate, float& rounded);

// The table's result for x, or the estimate rounded when x is not in it;
// `cases` sorted by input.
float from_rounding_cases(std::span<const RoundingCase> cases, float x, double estimate);

// An accurate estimate rounded to float when that is decided, else the
// table's result for x.
float round_estimate(double estimate, std::span<const RoundingCase> cases, float x);

}  // namespace melody::detail

#endif  // TONEKIT_MATH_ROUNDING_DECISION_H
