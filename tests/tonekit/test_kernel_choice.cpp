// The kernel choice as a function of the processor's feature bits, for
// processors this machine and its emulator cannot be: AVX-512F without
// AVX-512DQ, AVX2 without FMA, an operating system that saves too little
// register state.
#include <gtest/gtest.h>

#include "math/cpu_features.h"
#include "math/portable_kernel.h"
#include "synthesis/kernel.h"

namespace melody::detail {
namespace {

constexpr Kernel no_x86_64_kernel =
    TONEKIT_PORTABLE_KERNEL_CHOSEN ? Kernel::portable : Kernel::scalar;

TEST(KernelChoice, FollowsTheFeatureBits) {
  const struct {
    const char* processor;
    CpuFeatures cpu;
    Kernel fastest;
    bool fma;
  } cases[] = {
      {"none of the features", {}, no_x86_64_kernel, false},
      {"FMA alone", {.fma = true, .saved_state = ymm_state}, no_x86_64_kernel, true},
      {"AVX2 without FMA", {.avx2 = true, .saved_state = ymm_state}, no_x86_64_kernel, false},
      {"AVX2 and FMA", {.fma = true, .avx2 = true, .saved_state = ymm_state}, Kernel::avx2, true},
      {"AVX2 and FMA, AVX state not saved",
       {.fma = true, .avx2 = true, .saved_state = 0x02},
       no_x86_64_kernel,
       true},
      {"AVX-512F without AVX-512DQ",
       {.fma = true, .avx2 = true, .avx512f = true, .saved_state = zmm_state},
       Kernel::avx2,
       true},
      {"AVX-512DQ without AVX-512F",
       {.fma = true, .avx2 = true, .avx512dq = true, .saved_state = zmm_state},
       Kernel::avx2,
       true},
      {"AVX-512F and DQ, 512-bit state not saved",
       {.fma = true, .avx2 = true, .avx512f = true, .avx512dq = true, .saved_state = ymm_state},
       Kernel::avx2,
       true},
      {"AVX-512F and DQ, upper zmm16-31 not saved",
       {.fma = true, .avx2 = true, .avx512f = true, .avx512dq = true, .saved_state = 0x66},
       Kernel::avx2,
       true},
      {"AVX-512F and DQ without AVX2",
       {.fma = true, .avx512f = true, .avx512dq = true, .saved_state = zmm_state},
       no_x86_64_kernel,
       true},
      {"AVX-512F and DQ",
       {.fma = true, .avx2 = true, .avx512f = true, .avx512dq = true, .saved_state = zmm_state},
       Kernel::avx512,
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fastest_kernel(c.cpu), c.fastest) << c.processor;
    EXPECT_EQ(runs_fma(c.cpu), c.fma) << c.processor;
    // The fastest kernel runs, and so does every slower one but AVX2 and
    // AVX-512 where they are not chosen.
    EXPECT_TRUE(runs_on(c.fastest, c.cpu)) << c.processor;
    EXPECT_TRUE(runs_on(Kernel::scalar, c.cpu)) << c.processor;
    EXPECT_EQ(runs_on(Kernel::avx512, c.cpu), c.fastest == Kernel::avx512) << c.processor;
    EXPECT_EQ(runs_on(Kernel::avx2, c.cpu),
              c.fastest == Kernel::avx2 || c.fastest == Kernel::avx512)
        << c.processor;
  }
}

}  // namespace
}  // namespace melody::detail
