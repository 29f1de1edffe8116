// Correctly rounded single-precision sine and base-2 exponential: the
// result is the float nearest to the exact value, for every float input,
// on every platform. Both are evaluated in double precision with a known
// error bound; a rare input whose double result is too close to the middle
// of two floats to decide takes its result from a table of such cases.
#ifndef TONEKIT_CORRECT_ROUNDING_H
#define TONEKIT_CORRECT_ROUNDING_H

#include <cmath>  // std::fabs
#include <cstddef>
#include <cstdint>

namespace melody {

// sin(x) correctly rounded to nearest; sin(-0) = -0, NaN and infinities
// give NaN.
float sine(float x);

// 2^x correctly rounded to nearest, overflowing to +infinity and
// underflowing through the subnormals to +0 as IEEE rounding gives them.
float base2_exponential(float x);

// The double-precision estimates behind the two functions, each with a
// bound on its relative error, and whether rounding an estimate to float is
// then proven correct. The checker uses them to find every input that needs
// the table.
//
// sine_quick_estimate, for |x| < 2^24 only, is the cheap first try that
// the vector path shares; sine_estimate is the accurate second one.
inline constexpr double accurate_error = 0x1p-49;
double sine_quick_estimate(float x);
// The same, with std::fma left to the C library; sine_quick_estimate uses
// it where the processor has no FMA instruction.
double portable_sine_quick_estimate(float x);

// The quick try's decision, for estimates within quick_error (relative) of
// the exact value whose float rounding is a normal number. The estimate's
// error, measured by tools/check_correct_rounding against the accurate
// estimate on every input of its range, is below 2^-43.7: the polynomial's.
// Rounding to float drops the low 29 bits of the double, and the rounding is
// decided when those bits lie more than quick_margin double ulps, which
// exceeds quick_error times the estimate, away from the halfway pattern
// 2^28. About one lane in 130000 is left undecided. Integer work only, so
// the vector path spends no floating-point throughput on it.
inline constexpr double quick_error = 0x1p-42;
inline constexpr std::int64_t quick_margin = 0x800;  // 2^11 = 2^53 * 2^-42
inline constexpr std::uint64_t dropped_bits_mask = 0x1FFFFFFF;
// The dropped bits minus the lowest undecided pattern 2^28 - quick_margin,
// modulo 2^29: the undecided patterns become 0 .. 2 * quick_margin, so one
// comparison tells them apart.
inline constexpr std::uint64_t quick_undecided_offset = 0x10000000 + quick_margin;
constexpr std::int64_t quick_distance_from_undecided(std::uint64_t estimate_bits) {
  return static_cast<std::int64_t>((estimate_bits + quick_undecided_offset) & dropped_bits_mask);
}
inline constexpr float quick_sine_smallest = 0x1p-100F;  // below: subnormal results
bool quick_rounding_is_decided(double estimate, float& rounded);
double sine_estimate(float x);
double base2_exponential_estimate(float x);
bool rounding_is_decided(double estimate, double relative_error, float& rounded);

// Inputs whose estimate cannot decide the rounding, with their results, as
// float bit patterns sorted by input.
struct RoundingCase {
  std::uint32_t input;
  std::uint32_t result;
};

// Adding and removing 1.5 * 2^52 rounds a double of magnitude below 2^51
// to an integer, which the low bits of the sum then hold.
inline constexpr double round_shift = 0x1.8p52;

// Arguments of magnitude below this take the vector path's reduction.
inline constexpr float sine_vector_range = 0x1p24F;  // 16777216

// The inputs the quick try takes: quick_sine_smallest <= |x| < 2^24.
inline bool in_quick_sine_range(float x) {
  const float magnitude = std::fabs(x);
  return magnitude >= quick_sine_smallest && magnitude < sine_vector_range;
}

// True when this processor runs the AVX2 kernels.
bool cpu_has_avx2();

// out[i] = sine(in[i]) for i < count, eight at a time with AVX2; bit for
// bit the scalar result. Only call when cpu_has_avx2().
void sine_avx2(const float* in, float* out, std::size_t count);

}  // namespace melody

#endif  // TONEKIT_CORRECT_ROUNDING_H
