#include "correct_rounding.h"

#include <cmath>  // std::fabs

namespace melody {

bool rounding_is_decided(double estimate, float& rounded) {
  // The estimates are within 2^-50 of the exact value, relatively; 2^-49
  // leaves a margin. When both ends of the interval round alike, so does
  // the exact value.
  const double margin = std::fabs(estimate) * 0x1p-49;
  const auto low = static_cast<float>(estimate - margin);
  const auto high = static_cast<float>(estimate + margin);
  rounded = low;
  return low == high;
}

}  // namespace melody
