// The x86 intrinsics, for the files of the x86-64 kernels only. GCC 12's
// AVX-512 header makes its undefined vectors by initialising them from
// themselves, which -Wmaybe-uninitialized (or -Wuninitialized, where the
// operand is known) reports wherever they are inlined; the warnings are
// silenced for that header's own lines alone.
#ifndef TONEKIT_MATH_X86_INTRINSICS_H
#define TONEKIT_MATH_X86_INTRINSICS_H

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#endif  // TONEKIT_MATH_X86_INTRINSICS_H
