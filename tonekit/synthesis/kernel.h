// Which implementation renders a note: the plain C++ one, the portable
// vector one, the AVX2 one or the AVX-512 one. All give the same samples bit for bit; the choice is
// made once per note and passed down to the partial loop, the peak and the normalisation.
#ifndef TONEKIT_SYNTHESIS_KERNEL_H
#define TONEKIT_SYNTHESIS_KERNEL_H

#include "math/cpu_features.h"
#include "math/portable_kernel.h"

namespace melody::detail {

enum class Kernel {
  scalar,    // one sample at a time, on every processor
  portable,  // four samples at a time in the compiler's vector types, on
             // every processor of a target it is compiled for
  avx2,      // eight samples at a time; only where cpu_has_avx2()
  avx512,    // sixteen samples at a time; only where cpu_has_avx512()
};

// Whether this processor runs the kernel.
inline bool runs_here(Kernel kernel) {
  switch (kernel) {
    case Kernel::avx512:
      return cpu_has_avx512();
    case Kernel::avx2:
      return cpu_has_avx2();
    case Kernel::portable:
      return TONEKIT_PORTABLE_KERNEL != 0;
    default:
      return true;
  }
}

// The fastest kernel this processor runs.
inline Kernel fastest_kernel() {
  if (cpu_has_avx512()) {
    return Kernel::avx512;
  }
  if (cpu_has_avx2()) {
    return Kernel::avx2;
  }
  return TONEKIT_PORTABLE_KERNEL_CHOSEN ? Kernel::portable : Kernel::scalar;
}

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_KERNEL_H
