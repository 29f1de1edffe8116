// Reference values for the correctly rounded sine and base-2 exponential:
// the C library's double functions decide most inputs, MPFR the rest.
// Verification only; never linked into the libraries.
#ifndef MELODY_TOOLS_MPFR_REFERENCE_H
#define MELODY_TOOLS_MPFR_REFERENCE_H

#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace melody::reference {

inline std::uint32_t float_bits(float x) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

inline float bits_float(std::uint32_t bits) {
  float x = 0.0F;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// True with the rounding when a double within 2^-50 (relative) of the exact
// value settles it: the C library's sin and exp2 err by under 1 ulp.
inline bool decide(double value, float& rounded) {
  const double margin = std::fabs(value) * 0x1p-50;
  const auto low = static_cast<float>(value - margin);
  rounded = low;
  return low == static_cast<float>(value + margin);
}

enum class Function { sine, base2_exponential };

// MPFR at 160 bits, then rounded once to float (subnormals included).
inline float mpfr_value(Function function, float x) {
  mpfr_t value;
  mpfr_init2(value, 160);
  mpfr_set_flt(value, x, MPFR_RNDN);
  if (function == Function::sine) {
    mpfr_sin(value, value, MPFR_RNDN);
  } else {
    mpfr_exp2(value, value, MPFR_RNDN);
  }
  const float result = mpfr_get_flt(value, MPFR_RNDN);
  mpfr_clear(value);
  return result;
}

inline float correctly_rounded(Function function, float x) {
  if (std::isnan(x)) {
    return x;
  }
  const double estimate = function == Function::sine ? std::sin(static_cast<double>(x))
                                                     : std::exp2(static_cast<double>(x));
  float rounded = 0.0F;
  if (x != 0.0F && std::isfinite(estimate) && decide(estimate, rounded)) {
    return rounded;
  }
  return mpfr_value(function, x);
}

// Same float, or both NaN.
inline bool same_result(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || float_bits(a) == float_bits(b);
}

}  // namespace melody::reference

#endif  // MELODY_TOOLS_MPFR_REFERENCE_H
