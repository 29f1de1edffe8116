// Domain: every float. Method: NaN, overflow (x >= 128) and underflow to
// +0 (x <= -150) first; otherwise 2^x = 2^k * 2^f with k the nearest
// integer to x, 2^f by its Taylor series in double precision (error below
// 2^-49 after rounding), rounded when that is decided and otherwise taken
// from the table of hard cases. Result: correctly rounded, 0 ulp of error.
#include "math/base2_exponential.h"

#include <cmath>  // std::isnan, std::ldexp, INFINITY
#include <initializer_list>

#include "math/math_constants.h"
#include "math/rounding_cases.h"
#include "math/rounding_decision.h"

namespace melody::detail {

using namespace math;

double base2_exponential_estimate(float x) {
  // 2^x = 2^k * 2^f with k = nearest integer to x and |f| <= 1/2, both
  // exact; 2^f by its Taylor series to f^14 (error below 2^-60).
  const double xd = x;
  const double k = (xd + round_shift) - round_shift;
  const double f = xd - k;
  double sum = exp2_c14;
  for (const double c : {exp2_c13, exp2_c12, exp2_c11, exp2_c10, exp2_c9, exp2_c8, exp2_c7, exp2_c6,
                         exp2_c5, exp2_c4, exp2_c3, exp2_c2, exp2_c1, exp2_c0}) {
    sum = sum * f + c;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

float base2_exponential(float x) {
  if (std::isnan(x)) {
    return x + x;
  }
  // 2^128 overflows; below 2^-150, the midpoint of 0 and the least
  // subnormal, everything rounds to +0.
  if (x >= 128.0F) {
    return INFINITY;
  }
  if (x <= -150.0F) {
    return 0.0F;
  }
  return round_estimate(base2_exponential_estimate(x), base2_exponential_rounding_cases, x);
}

}  // namespace melody::detail
