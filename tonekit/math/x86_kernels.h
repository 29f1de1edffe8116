// Whether the x86-64 kernels are compiled in: the AVX-512 and the AVX2 and
// FMA vector paths and the scalar sine's copy for the FMA instruction.
// Everywhere else, and in a build configured with MELODY_X86_64_KERNELS=OFF
// or MELODY_VECTOR_KERNELS=OFF, they are not built, with the same results.
#ifndef TONEKIT_MATH_X86_KERNELS_H
#define TONEKIT_MATH_X86_KERNELS_H

#if defined(__x86_64__) && !defined(TONEKIT_PLAIN_CPP_ONLY) && !defined(TONEKIT_NO_X86_64_KERNELS)
#define TONEKIT_X86_64_KERNELS 1
// A function compiled for AVX2 and FMA, which runs only where cpu_has_avx2()
// holds; the rest of the library stays baseline x86-64.
#define TONEKIT_AVX2 __attribute__((target("avx2,fma")))
// A function compiled for AVX-512 (foundation and doubleword/quadword
// instructions) with AVX2 and FMA, which runs only where cpu_has_avx512()
// holds.
#define TONEKIT_AVX512 __attribute__((target("avx512f,avx512dq,avx2,fma")))
// A function compiled for the FMA instruction, which runs only where
// cpu_has_fma() holds.
#define MELODY_FMA __attribute__((target("fma")))
#else
#define TONEKIT_X86_64_KERNELS 0
#endif

#endif  // TONEKIT_MATH_X86_KERNELS_H
