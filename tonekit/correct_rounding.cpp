#include "correct_rounding.h"

#include <cmath>  // std::fabs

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

}  // namespace melody
