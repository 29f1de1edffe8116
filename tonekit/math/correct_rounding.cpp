#include "math/correct_rounding.h"

#include <cmath>  // std::fabs
#include <cstdint>
#include <cstring>  // std::memcpy

namespace melody {

bool rounding_is_decided(double estimate, double relative_error, float& rounded) {
  // The exact value lies within the margin of the estimate: when both ends
  // of that interval round alike, so does the exact value.
  const double margin = std::fabs(estimate) * relative_error;
  const auto low = static_cast<float>(estimate - margin);
  const auto high = static_cast<float>(estimate + margin);
  rounded = low;
  return low == high;
}

bool quick_rounding_is_decided(double estimate, float& rounded) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &estimate, sizeof bits);
  rounded = static_cast<float>(estimate);
  return quick_distance_from_undecided(bits) > 2 * quick_margin;
}

}  // namespace melody
