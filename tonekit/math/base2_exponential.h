// The correctly rounded single-precision base-2 exponential: the float
// nearest to 2^x for every float x, on every platform.
#ifndef TONEKIT_MATH_BASE2_EXPONENTIAL_H
#define TONEKIT_MATH_BASE2_EXPONENTIAL_H

namespace melody::detail {

// 2^x correctly rounded to nearest, overflowing to +infinity and
// underflowing through the subnormals to +0 as IEEE rounding gives them.
float base2_exponential(float x);

// The double-precision estimate behind it, for -150 < x < 128, within
// accurate_error of 2^x.
double base2_exponential_estimate(float x);

}  // namespace melody::detail

#endif  // TONEKIT_MATH_BASE2_EXPONENTIAL_H
