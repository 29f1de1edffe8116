/*
 * Turns double-precision estimates into floats: an interval test or a cheaper bit test accepts the
 * plain rounding, and round_estimate turns to a binary search of the hard cases when the interval
 * test fails.
 */
#include "math/rounding_decision.h"

#include <algorithm>
#include <cmath>    // std::fabs
#include <cstring>  // std::memcpy

namespace melody::detail {

bool rounding_is_decided(double estimate, double relative_error, float& rounded) {
  // The exact value lies within the margin of the estimate: when both ends
  // of that interval round alike, so does the exact value.
  const double margin = std::fabs(estimate) * relative_error;
  const auto low = static_cast<float>(estimate - margin);
  const auto high = static_cast<float>(estimate + margin);
  // Written even when undecided, so callers must check the return value first.
  rounded = low;
  return low == high;
}

bool quick_rounding_is_decided(double estimate, float& rounded) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &estimate, sizeof bits);
  rounded = static_cast<float>(estimate);
  // Dropped bits of exactly 2^28, a tie, give distance 0x800, below the span of 0x1000: undecided.
  // Dropped bits of 0 give 0x10000800 and pass.
  return quick_distance_from_undecided(bits) >= quick_undecided_span;
}

float from_rounding_cases(std::span<const RoundingCase> cases, float x, double estimate) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  // Inputs compare as unsigned bit patterns, so negative floats must sort after positive ones in
  // the table.
  const auto found =
      std::lower_bound(cases.begin(), cases.end(), bits,
                       [](const RoundingCase& c, std::uint32_t input) { return c.input < input; });
  if (found == cases.end() || found->input != bits) {
    return static_cast<float>(estimate);
  }
  float result = 0.0F;
  std::memcpy(&result, &found->result, sizeof result);
  return result;
}

float round_estimate(double estimate, std::span<const RoundingCase> cases, float x) {
  float rounded = 0.0F;
  if (rounding_is_decided(estimate, accurate_error, rounded)) {
    return rounded;
  }
  return from_rounding_cases(cases, x, estimate);
}

}  // namespace melody::detail
