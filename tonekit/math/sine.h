// The correctly rounded single-precision sine: sine(x) is the float nearest
// to sin(x) for every float x, on every platform. A cheap double-precision
// first try settles almost every input; an accurate second estimate and a
// table of hard cases settle the rest.
#ifndef TONEKIT_MATH_SINE_H
#define TONEKIT_MATH_SINE_H

#include <cmath>  // std::fabs

namespace melody::detail {

// sin(x) correctly rounded to nearest; sin(-0) = -0, NaN and infinities
// give NaN.
float sine(float x);

// The inputs the quick try takes: quick_sine_smallest <= |x| < 2^24.
// Below 2^-100 results would be subnormal; from 2^24 on the quick
// reduction by pi is no longer accurate enough.
inline constexpr float quick_sine_smallest = 0x1p-100F;
inline constexpr float sine_vector_range = 0x1p24F;  // 16777216
inline bool in_quick_sine_range(float x) {
  const float magnitude = std::fabs(x);
  return magnitude >= quick_sine_smallest && magnitude < sine_vector_range;
}

// The vector kernels take more: quick_sine_smallest <= |x| < 2^44, from
// 2^24 on with a wide reduction that carries pi in one part more, so that
// the phases of every note (below 2^43 at the highest partial, the longest
// note and the lowest rate) stay in them. Beyond, k would no longer round
// close enough to x / pi for the polynomial.
inline constexpr float wide_sine_range = 0x1p44F;
inline bool in_wide_sine_range(float x) {
  const float magnitude = std::fabs(x);
  return magnitude >= quick_sine_smallest && magnitude < wide_sine_range;
}

// The quick try, for |x| < 2^24 only, within quick_error of sin(x); the
// vector path evaluates the same operations. The portable copy leaves
// std::fma to the C library; sine_quick_estimate uses it where the
// processor has no FMA instruction. Both give the same bits.
double sine_quick_estimate(float x);
double portable_sine_quick_estimate(float x);

// The accurate estimate, for every finite x, within accurate_error of sin(x).
double sine_estimate(float x);

}  // namespace melody::detail

#endif  // TONEKIT_MATH_SINE_H
