// The partial loop gives the same samples on the scalar and the AVX2 kernel,
// including the lanes the vector sine leaves to the scalar one.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>  // std::memcmp

#include "math/cpu_features.h"
#include "melody.h"
#include "synthesis/kernel.h"
#include "synthesis/partials.h"
#include "synthesis/pitch.h"

namespace melody::detail {
namespace {

TEST(Partials, SameSamplesOnEveryKernel) {
  if (!cpu_has_avx2()) {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  for (const std::size_t length : {1U, 7U, 8U, 4099U, 9000U}) {
    SampleBuffer scalar(length, 0.0F);
    SampleBuffer vector(length, 0.0F);
    add_partials(scalar, base_frequency(Note::F_sharp, 6), 9, Kernel::scalar);
    add_partials(vector, base_frequency(Note::F_sharp, 6), 9, Kernel::avx2);
    EXPECT_EQ(std::memcmp(scalar.data(), vector.data(), length * sizeof(float)), 0) << length;
  }
}

// Partials whose phases fall outside the vector sine's range: subnormal
// ones (where the vector loop's division differs from the true one), ones
// beyond 2^24 or crossing it, the last indices a note can have, and a
// negative frequency.
TEST(Partials, SameSamplesOnEveryKernelForExtremePhases) {
  if (!cpu_has_avx2()) {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  struct Partial {
    std::size_t first_index;
    float angular_hz;
  };
  for (const Partial p : {Partial{0, 1e-38F}, Partial{0, 0x1.0266p-133F}, Partial{1U << 30U, 5e4F},
                          Partial{14797000, 5e4F}, Partial{(1U << 31U) - 1000U, 2764.6F},
                          Partial{77, 2764.6F}, Partial{77, -2764.6F}}) {
    SampleBuffer scalar(1000, 0.0F);
    SampleBuffer vector(1000, 0.0F);
    add_partial(scalar.data(), p.first_index, scalar.size(), p.angular_hz, 0.5F, Kernel::scalar);
    add_partial(vector.data(), p.first_index, vector.size(), p.angular_hz, 0.5F, Kernel::avx2);
    EXPECT_EQ(std::memcmp(scalar.data(), vector.data(), scalar.size() * sizeof(float)), 0)
        << p.first_index << " " << p.angular_hz;
  }
}

}  // namespace
}  // namespace melody::detail
