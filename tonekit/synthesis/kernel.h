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

// Whether a processor with these features runs the kernel.
constexpr bool runs_on(Kernel kernel, const CpuFeatures& cpu) {
  switch (kernel) {
    case Kernel::avx512:
      return runs_avx512(cpu);
    case Kernel::avx2:
      return runs_avx2(cpu);
    case Kernel::portable:
      return TONEKIT_PORTABLE_KERNEL != 0;
    default:
      return true;
  }
}

// The fastest kernel a processor with these features runs.
constexpr Kernel fastest_kernel(const CpuFeatures& cpu) {
  if (runs_avx512(cpu)) {
    return Kernel::avx512;
  }
  if (runs_avx2(cpu)) {
    return Kernel::avx2;
  }
  return TONEKIT_PORTABLE_KERNEL_CHOSEN ? Kernel::portable : Kernel::scalar;
}

// The same for this processor.
inline bool runs_here(Kernel kernel) { return runs_on(kernel, read_cpu_features()); }
inline Kernel fastest_kernel() { return fastest_kernel(read_cpu_features()); }

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_KERNEL_H
