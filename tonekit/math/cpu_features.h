// What this processor runs of the x86-64 kernels: the processor's feature
// bits, read in one place, and the rules that turn them into what runs, as
// functions of the bits that tests call with tables of them. False for all
// of them where the x86-64 kernels are not compiled in.
#ifndef TONEKIT_MATH_CPU_FEATURES_H
#define TONEKIT_MATH_CPU_FEATURES_H

#include <cstdint>

#include "math/x86_kernels.h"

namespace melody::detail {

// The feature bits the kernels depend on, as the processor reports them.
struct CpuFeatures {
  bool fma = false;
  bool avx2 = false;
  bool avx512f = false;   // AVX-512 foundation
  bool avx512dq = false;  // AVX-512 doubleword and quadword instructions
  // The state components the operating system saves on a context switch
  // (XCR0): bit 1 SSE, 2 AVX, 5 to 7 the opmask registers and the upper
  // halves of zmm0-15 and zmm16-31. 0 where the processor has no XGETBV.
  std::uint64_t saved_state = 0;
};

inline constexpr std::uint64_t ymm_state = 0x06;
inline constexpr std::uint64_t zmm_state = 0xE6;

// The FMA instruction, which the scalar sine's quick try inlines.
constexpr bool runs_fma(const CpuFeatures& cpu) { return cpu.fma; }

// AVX2 and FMA, both of which the AVX2 kernels need (every AVX2 processor
// has FMA too, but the check costs nothing), with the AVX state saved.
constexpr bool runs_avx2(const CpuFeatures& cpu) {
  return cpu.avx2 && cpu.fma && (cpu.saved_state & ymm_state) == ymm_state;
}

// AVX-512 foundation and doubleword/quadword instructions, with AVX2 and
// FMA, and the 512-bit registers and the mask registers saved.
constexpr bool runs_avx512(const CpuFeatures& cpu) {
  return runs_avx2(cpu) && cpu.avx512f && cpu.avx512dq &&
         (cpu.saved_state & zmm_state) == zmm_state;
}

#if TONEKIT_X86_64_KERNELS
// XCR0, read with XGETBV; only where the processor reports OSXSAVE, which
// it does wherever the C runtime reports AVX.
inline std::uint64_t os_saved_state_components() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32U) | low;
}
#endif

// This processor's bits: the C runtime's record of CPUID, read at start-up,
// and XGETBV. About ten nanoseconds: cheap enough to ask once per note.
inline CpuFeatures read_cpu_features() {
  CpuFeatures cpu;
#if TONEKIT_X86_64_KERNELS
  cpu.fma = __builtin_cpu_supports("fma");
  cpu.avx2 = __builtin_cpu_supports("avx2");
  cpu.avx512f = __builtin_cpu_supports("avx512f");
  cpu.avx512dq = __builtin_cpu_supports("avx512dq");
  if (__builtin_cpu_supports("avx")) {
    cpu.saved_state = os_saved_state_components();
  }
#endif
  return cpu;
}

inline bool cpu_has_fma() { return runs_fma(read_cpu_features()); }
inline bool cpu_has_avx2() { return runs_avx2(read_cpu_features()); }
inline bool cpu_has_avx512() { return runs_avx512(read_cpu_features()); }

}  // namespace melody::detail

#endif  // TONEKIT_MATH_CPU_FEATURES_H
