// Whether the portable vector kernel is compiled in: the partial loop, the
// sine's quick try, the peak and the normalisation once more in the
// compiler's vector types (GCC and Clang vector extensions), which lower to
// SSE2 on x86, NEON on Arm, SIMD128 on wasm32 (with -msimd128) and to
// plain operations where a target has no vectors. A build configured with
// MELODY_VECTOR_KERNELS=OFF leaves it out, with the plain C++ path alone.
#ifndef TONEKIT_MATH_PORTABLE_KERNEL_H
#define TONEKIT_MATH_PORTABLE_KERNEL_H

#if (defined(__GNUC__) || defined(__clang__)) && !defined(TONEKIT_PLAIN_CPP_ONLY)
#define TONEKIT_PORTABLE_KERNEL 1
#else
#define TONEKIT_PORTABLE_KERNEL 0
#endif

// Whether the target's fused multiply-add is an instruction (aarch64,
// s390x; x86 only when built for FMA): then the portable kernel's quick try
// runs the scalar one's operations, fused multiply-adds and all. Elsewhere
// (wasm32, 32-bit Arm, baseline x86) the C library computes each one in
// software, and the kernel runs a quick try of plain multiplications and
// additions instead, whose error tools/check_vector_sine bounds on every
// input.
#if defined(__FP_FAST_FMA)
#define TONEKIT_PORTABLE_FUSED 1
#else
#define TONEKIT_PORTABLE_FUSED 0
#endif

// Whether the chooser takes the portable kernel where no x86-64 kernel
// runs. s390x keeps the plain path: its baseline has no vector registers,
// so the vector types become the plain path's own scalar operations, and
// its fused multiply-add is an instruction already.
#if TONEKIT_PORTABLE_KERNEL && !defined(__s390x__)
#define TONEKIT_PORTABLE_KERNEL_CHOSEN 1
#else
#define TONEKIT_PORTABLE_KERNEL_CHOSEN 0
#endif

#endif  // TONEKIT_MATH_PORTABLE_KERNEL_H
