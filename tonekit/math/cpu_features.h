// What this processor runs of the x86-64 kernels; false for all of them
// where they are not compiled in.
#ifndef TONEKIT_MATH_CPU_FEATURES_H
#define TONEKIT_MATH_CPU_FEATURES_H

#include <cstdint>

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

#if TONEKIT_X86_64_KERNELS
// The state components the operating system saves on a context switch
// (XCR0), read with XGETBV; only where the processor reports OSXSAVE.
inline std::uint64_t os_saved_state_components() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32U) | low;
}
#endif

// AVX-512 foundation and doubleword/quadword instructions, with AVX2 and
// FMA, and an operating system that saves the 512-bit registers and the
// mask registers (XCR0 bits 1, 2 and 5 to 7: SSE, AVX, opmask, the upper
// halves of zmm0-15 and zmm16-31). AVX2 is only reported where the
// processor has OSXSAVE and the system saves the AVX state, so XGETBV may
// run. About ten nanoseconds: cheap enough to ask once per note.
inline bool cpu_has_avx512() {
#if TONEKIT_X86_64_KERNELS
  constexpr std::uint64_t zmm_state = 0xE6;
  return cpu_has_avx2() && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512dq") &&
         (os_saved_state_components() & zmm_state) == zmm_state;
#else
  return false;
#endif
}

}  // namespace melody::detail

#endif  // TONEKIT_MATH_CPU_FEATURES_H
