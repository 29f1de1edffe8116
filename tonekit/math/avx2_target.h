// Marks a function compiled for AVX2 and FMA, which runs only where
// cpu_has_avx2() holds; the rest of the library stays baseline x86-64.
#ifndef TONEKIT_AVX2_TARGET_H
#define TONEKIT_AVX2_TARGET_H

#define MELODY_AVX2 __attribute__((target("avx2,fma")))

#endif  // TONEKIT_AVX2_TARGET_H
