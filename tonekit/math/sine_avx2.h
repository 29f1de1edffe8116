// The correctly rounded sine over an array, eight lanes at a time with AVX2
// and FMA.
#ifndef TONEKIT_MATH_SINE_AVX2_H
#define TONEKIT_MATH_SINE_AVX2_H

#include <cstddef>

namespace melody::detail {

// out[i] = sine(in[i]) for i < count, bit for bit; `in` and `out` must not
// overlap, since undecided lanes are read again after the output is
// written. Only call where
// cpu_has_avx2() holds; where the vector path is not compiled in, the
// scalar sine one at a time.
void sine_avx2(const float* in, float* out, std::size_t count);

}  // namespace melody::detail

#endif  // TONEKIT_MATH_SINE_AVX2_H
