// What this processor runs of the x86-64 kernels; false for all of them
// where they are not compiled in.
#ifndef TONEKIT_MATH_CPU_FEATURES_H
#define TONEKIT_MATH_CPU_FEATURES_H

#include "math/x86_kernels.h"

namespace melody::detail {

// The FMA instruction, which the scalar sine's quick try inlines.
inline bool cpu_has_fma() {
#if TONEKIT_X86_64_KERNELS
  return __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

// AVX2 and FMA, both of which the vector kernels need (every AVX2
// processor has FMA too, but the check costs nothing).
inline bool cpu_has_avx2() {
#if TONEKIT_X86_64_KERNELS
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

}  // namespace melody::detail

#endif  // TONEKIT_MATH_CPU_FEATURES_H
