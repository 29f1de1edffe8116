// The correctly rounded sine over an array, four lanes at a time in the
// portable vector types.
#ifndef TONEKIT_MATH_SINE_PORTABLE_H
#define TONEKIT_MATH_SINE_PORTABLE_H

#include <cstddef>

namespace melody::detail {

// out[i] = sine(in[i]) for i < count, bit for bit; `in` and `out` must not
// overlap, since undecided lanes are read again after the output is
// written. Runs on every processor of the target; where the portable kernel
// is not compiled in, the scalar sine one at a time.
void sine_portable(const float* in, float* out, std::size_t count);

// The same with the quick try of the other kind than the target's (plain
// operations where fused multiply-add is an instruction, fused ones
// elsewhere), so that every build checks both against sine().
void sine_portable_other_kind(const float* in, float* out, std::size_t count);

}  // namespace melody::detail

#endif  // TONEKIT_MATH_SINE_PORTABLE_H
